#pragma once

#include "model/ClipKind.h"

#include <QRectF>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace vorlen {

class FolderStripController;

// The capsule bar that stands in the folder slot while a folder is created or
// renamed: mode icon, name field, preset swatches and the custom swatch, Save
// and Cancel. It edits the controller's draft; nothing is saved before Save.
class FolderEditorBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr double barHeight = 38;
    static constexpr double nameFieldWidth = 236;
    static constexpr double minimumNameFieldWidth = 72;

    explicit FolderEditorBar(FolderStripController& folders, QWidget* parent = nullptr);

    QLineEdit& nameField() { return *m_nameField; }
    FolderStripController& folders() const { return m_folders; }
    // The bar's parts in design units, from its leading edge. The bar is as
    // wide as it asks, or as the slot gives, down to a name field of the
    // minimum width.
    QRectF barFrame() const;
    QRectF swatchFrame(qsizetype paletteIndex) const; // the palette's size: the custom swatch
    QRectF saveButtonFrame() const;
    QRectF cancelButtonFrame() const;
    QRectF nameFieldFrame() const;
    static double naturalBarWidth();

    QSize sizeHint() const override;

    // The keyboard's stop past the name field, while the bar holds the
    // keyboard: the swatches (the custom one last), then Save, then Cancel.
    // Tab from the field walks the colours as one stop, on the draft's own,
    // then the buttons, and comes back to the field; the arrows move within
    // the colours or the buttons.
    std::optional<int> keyboardStop() const { return hasFocus() ? m_keyboardStop : std::nullopt; }
    static int stopCount();
    static int swatchCount();
    // What a click on the stop does.
    void pressStop(int stop);

signals:
    void keyboardStopChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRectF stopFrame(int stop) const;
    // The swatch of the draft's colour, where Tab enters the colours.
    int chosenSwatch() const;
    void setKeyboardStop(std::optional<int> stop);
    void syncFromDraft();
    void placeNameField();
    double nameFieldDesignWidth() const;

    FolderStripController& m_folders;
    QLineEdit* m_nameField = nullptr;
    std::optional<int> m_keyboardStop;
};

} // namespace vorlen
