#pragma once

#include "ai/IntelligenceResult.h"
#include "cards/ClipCardActions.h"
#include "ui/look/ColorScheme.h"

#include <QList>
#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace vorlen {

class Pasteboard;

// The finished AI answer in a popover: its title, an editor holding a copy
// of the answer, "Reset" back to the answer and "Copy Edited Text". Edits
// never change the result or the clip. An AI error has a form of its own:
// the message to read and select, and "Close"; nothing of it can be copied
// as an answer. 440 wide.
class IntelligenceResultPopover final : public QWidget {
    Q_OBJECT
public:
    // `isEditing` is told true while the popover shows and the editor holds
    // the keyboard; `pasteboard` may be none (copying then only closes).
    IntelligenceResultPopover(IntelligenceResult result, CardBinding<bool> isEditing, std::function<void()> dismiss,
        Pasteboard* pasteboard, QWidget* parent = nullptr);
    ~IntelligenceResultPopover() override;

    const IntelligenceResult& result() const { return m_result; }
    QString editedText() const;
    QPlainTextEdit* editor() const { return m_editor; }

    // Writes the edited text, as it stands, to the clipboard as plain text
    // without the program's marker (capture takes it like any other copy),
    // then dismisses. An error's form only dismisses.
    void copyEditedText();
    // Back to the answer as the action gave it, with the keyboard in the editor.
    void reset();

    // The clickable parts, in design units.
    static QRectF closeButtonRect();
    static QRectF resetButtonRect();
    static QRectF copyButtonRect();
    // The error form's message box and its "Close" button.
    QRectF messageRect() const;
    QRectF errorCloseButtonRect() const;
    static constexpr double width = 440;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutEditor();
    void setEditing(bool editing);
    void paintAnswerForm(QPainter& painter, ColorScheme scheme);
    void paintErrorForm(QPainter& painter, ColorScheme scheme);

    IntelligenceResult m_result;
    CardBinding<bool> m_isEditing;
    std::function<void()> m_dismiss;
    Pasteboard* m_pasteboard = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    // The painted buttons as keyboard stops: the form's, then the header's close.
    QList<QWidget*> m_stops;
};

} // namespace vorlen
