#pragma once

#include "panels/PasteHelperPopoverController.h"
#include "platform/Clock.h"

#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

namespace vorlen {

class AccessibleSelectionAnnouncer;
class ThumbnailService;

// Where the clip rows are drawn, as a widget of its own: a reader finds
// the rows in a list there, apart from "View More" and the close button.
// It draws nothing and takes no clicks; the popover does both.
class PasteHelperRows final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// The paste helper's content: a header with the count and a close button,
// the newest clips (or an empty state) and a last "View More" row. Painted in
// design units; keys, hover and clicks go to its controller.
class PasteHelperPopoverView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double width = 296;
    static constexpr double listMaxHeight = 346;

    PasteHelperPopoverView(ClipItemList clips, ThumbnailService* thumbnails, PasteHelperPopoverLayout layout,
        PasteHelperPopoverActions actions, QWidget* parent = nullptr);
    ~PasteHelperPopoverView() override;

    PasteHelperPopoverController& controller() { return m_controller; }
    QSize sizeHint() const override;
    // Where each part lies, in design units (for the pointer and for tests).
    QRectF rowFrame(int index) const;
    QRectF viewMoreFrame() const;
    QRectF closeButtonFrame() const;
    QRectF listFrame() const;
    // Where a row's title is drawn: the row's whole width beside its tile.
    QRectF rowTitleFrame(int index) const;
    // What a row says; its title is also its tip.
    const PasteHelperRowTexts& rowTexts(int index) const;
    // A row's name to a reader: its clip's card's.
    const QString& rowReaderName(int index) const;
    QWidget* rowsWidget() const { return m_rows; }
    double listScrollOffset() const { return m_scroll; }
    std::optional<int> hoveredRow() const { return m_hoveredRow; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Metrics {
        double header = 0;
        double row = 0;
        double listContent = 0;
        double list = 0;
        double emptySentenceLines = 1;
        double viewMore = 0;
        double total = 0;
    };
    struct RowLayout {
        QRectF title;
        QRectF detail;
        QRectF badge;
    };
    Metrics measure() const;
    RowLayout rowLayout(int index) const;
    // The rows' texts, read again when the thumbnail service learns a file.
    void refreshRowTexts();
    // What lies under a point in design units: a row index, the clip count
    // for "View More", -1 for the close button.
    std::optional<int> hit(QPointF point) const;
    void paintRow(QPainter& painter, int index, const QRectF& frame) const;
    void scrollSelectionIntoView();
    void placeRows();
    // Tells a reader where the selection went: the row or "View More" it
    // left first, then the one it came to.
    void announceSelection();

    PasteHelperPopoverController m_controller;
    ThumbnailService* m_thumbnails;
    Metrics m_metrics;
    std::vector<PasteHelperRowTexts> m_rowTexts;
    std::vector<QString> m_rowReaderNames;
    PasteHelperRows* m_rows = nullptr;
    double m_scroll = 0;
    std::optional<int> m_hoveredRow;
    std::optional<int> m_pressed;
    TaskHandle m_prewarm;
    // Tell a screen reader where the selection went, among the rows and to "View More".
    AccessibleSelectionAnnouncer* m_rowAnnouncer = nullptr;
    AccessibleSelectionAnnouncer* m_announcer = nullptr;
};

} // namespace vorlen
