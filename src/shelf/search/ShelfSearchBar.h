#pragma once

#include "model/ClipCategory.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

class QLineEdit;

namespace vorlen {

// A token chip as the bar draws it.
struct SearchChip {
    ClipSearchToken token;
    QColor tint;
};

// The capsule search bar of the shelf header, 300 × 32 points: a magnifying
// glass, the tokens as tinted chips with a small cross each, the text field
// and the clear button. It shows what its owner gives it and reports edits,
// focus and clicks; the text and tokens live with the owner.
class ShelfSearchBar final : public QWidget {
    Q_OBJECT
public:
    explicit ShelfSearchBar(QWidget* parent = nullptr);

    void setChips(const QList<SearchChip>& chips);
    const QList<SearchChip>& chips() const { return m_chips; }
    // Shows `text` without reporting it as an edit.
    void setText(const QString& text);
    void setClearEnabled(bool enabled);
    bool isClearEnabled() const { return m_clearEnabled; }

    QLineEdit* field() const { return m_field; }

    static constexpr double width = 300;
    static constexpr double height = 32;
    // Design-unit frames of the parts, for clicks and tests.
    QRectF fieldFrame() const;
    QRectF clearButtonFrame() const;
    QRectF chipFrame(int index) const;
    QRectF chipRemoveFrame(int index) const;

    // The fill of the bar and of the suggestion list: white in light,
    // the thin material in dark (which ignores `opacity`).
    static QColor panelFill(const QWidget& widget, double opacity);

    QSize sizeHint() const override;

signals:
    void textEdited(const QString& text);
    void chipRemoveRequested(const ClipSearchToken& token);
    void clearRequested();
    void focusChanged(bool focused);
    // The toolkit handed the field the keyboard on its own: along its chain
    // from a control that went away, or back with the window. Whether the
    // search should have it is the shelf's to say.
    void focusPassedOn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ChipLayout {
        QRectF frame;
        QRectF remove;
    };
    void relayout();
    void applyScale();
    void applyColors();

    QLineEdit* m_field = nullptr;
    QList<SearchChip> m_chips;
    QList<ChipLayout> m_chipLayouts;
    QRectF m_fieldFrame;
    bool m_clearEnabled = false;
};

} // namespace vorlen
