#pragma once

#include "model/ClipCategory.h"
#include "shelf/folders/FolderStripLayout.h"
#include "ui/look/ColorScheme.h"
#include "ui/motion/Motion.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlen {

class ClipDropController;
class FolderStripController;
class PaintedButtonStop;

// The row of folder tabs in the header's folder slot, with the "New folder"
// button. A thin view over FolderStripController: it paints the state, turns
// presses, drags and drops into the controller's operations, and reports the
// tab frames of its final layout back to it.
// During a reorder the tabs spring into their new places, the dragged tab
// fades back as its lifted copy comes up (and both return when the drag
// ends), and the accent bar grows in beside its target.
class FolderStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr double slotHeight = 48;
    static constexpr MotionCurve reorderSpring = MotionCurve::spring(0.24, 0.84);
    static constexpr MotionCurve liftEase = MotionCurve::easeOut(0.1);
    static constexpr MotionCurve dropEase = MotionCurve::easeOut(0.12);

    FolderStrip(FolderStripController& folders, ClipDropController& drops, QWidget* parent = nullptr,
        FrameTimer& frames = FrameTimer::shared());

    // Where a tab is drawn now, in row coordinates: on its way to its place
    // while the tabs spring after a reorder.
    std::optional<QRectF> shownTabFrame(const QString& folderID) const;
    // How far the drag look is in (0 resting, 1 lifted), and the accent bar.
    double liftProgress() const { return m_lift.value(); }
    double indicatorProgress() const { return m_indicator.value(); }

    FolderStripLayout currentLayout() const { return m_layout; }
    FolderStripController& folders() const { return m_folders; }
    double scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(double offset);
    // A tab's rectangle in this widget's pixels (for anchoring its menu).
    std::optional<QRect> tabRect(const QString& folderID) const;
    // The folder of a shown tab.
    std::optional<ClipCategory> shownFolder(const QString& folderID) const;
    // The tabs hold the keyboard: the selected tab wears the focus ring,
    // and a screen reader is told it has the focus.
    void setKeyboardFocusShown(bool shown);
    bool isKeyboardFocusShown() const { return m_keyboardFocusShown; }
    // What a reader is told of the selected tab besides its name (that its
    // folder is empty), or nothing.
    void setSelectedTabNote(std::function<QString()> note) { m_selectedTabNote = std::move(note); }
    QString selectedTabNote() const { return m_selectedTabNote ? m_selectedTabNote() : QString(); }
    // The "New folder" button as a stop of the keyboard, after the last tab.
    QAbstractButton* newFolderStop() const;

    // The capsule of one folder tab in its three looks; also the lifted copy
    // under the pointer during a reorder.
    static void paintTabChip(QPainter& painter, const QRectF& frame, const ClipCategory& folder, bool isSelected,
        bool isDropTargeted, bool isBeingDragged, ColorScheme scheme);
    static QColor folderTabBorderColor(const std::optional<ClipCategory>& folder, bool isSelected, bool isDropTargeted,
        ColorScheme scheme);
    static double tabNameWidth(const QString& name);

    QSize sizeHint() const override;

signals:
    // A tab was chosen with the pointer (said before its folder is selected).
    void tabClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void relayout();
    void reportScrollMetrics();
    void revealSelectedTab();
    QPointF toRow(QPointF widgetPoint) const;
    std::optional<ClipCategory> folderAt(QPointF widgetPoint) const;
    bool isOnNewFolderButton(QPointF widgetPoint) const;
    void paintRow(QPainter& painter, ColorScheme scheme) const;
    void setDropTarget(const std::optional<ClipCategory>& folder);
    // Follows the reorder state into the lift and indicator motions.
    void followReorder();
    QRectF shownFrame(qsizetype index) const;

    FolderStripController& m_folders;
    ClipDropController& m_drops;
    PaintedButtonStop* m_newFolderStop = nullptr;
    std::function<QString()> m_selectedTabNote;
    FolderStripLayout m_layout;
    QList<ClipCategory> m_shown;
    double m_scrollOffset = 0;
    bool m_keyboardFocusShown = false;
    // The folder whose tab was last brought into view, and the viewport's
    // width then; a scroll of the user's own stays until either changes.
    std::optional<QString> m_revealedFolderID;
    double m_revealedViewportWidth = -1;

    struct Press {
        ClipCategory folder;
        QPointF rowStart;
        bool reordering = false;
    };
    std::optional<Press> m_press;
    bool m_buttonPressed = false;
    std::optional<ClipCategory> m_dropTarget;

    // The tabs' frames when the last reorder moved them, by folder id.
    QHash<QString, QRectF> m_slideFrom;
    MotionValue m_slide;
    // The dragged folder and its lifted copy's centre, kept while they fade back.
    std::optional<QString> m_liftedID;
    QPointF m_liftedCenter;
    MotionValue m_lift;
    std::optional<QRectF> m_indicatorFrame;
    MotionValue m_indicator;
};

} // namespace vorlen
