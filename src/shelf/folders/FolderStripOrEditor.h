#pragma once

#include "ui/motion/Motion.h"
#include "ui/controls/PopoverHost.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vorlen {

class ClipDropController;
class FolderEditorBar;
class FolderStrip;
class FolderStripController;

// The header's folder slot: the folder strip, or the folder editor bar while
// a folder is being created or renamed. It also presents the menu of the tab
// whose id the folder controller holds, in a popover under that tab.
// Opening, replacing or closing the editor cross-fades the slot: the view
// going shrinks to 98 % as it fades out while the new one fades in.
class FolderStripOrEditor final : public QWidget {
    Q_OBJECT
public:
    static constexpr MotionCurve swapEase = MotionCurve::easeOut(0.16);

    FolderStripOrEditor(FolderStripController& folders, ClipDropController& drops, QWidget* parent = nullptr,
        FrameTimer& frames = FrameTimer::shared());

    // How far a swap is: 0 just begun, 1 done (also at rest).
    double swapProgress() const { return m_swap.value(); }
    // Whether the view going out is drawn under the one coming in.
    bool isCrossFading() const { return !m_outgoing.isNull(); }

    FolderStrip& strip() { return *m_strip; }
    FolderEditorBar& editor() { return *m_editor; }
    // The open folder menu's popover, if any.
    PopoverHost* folderMenuPopover() const { return m_menuPopover; }

public slots:
    // Opens, moves or closes the menu popover to match the folder
    // controller, whose menu the key router's Escape closes too.
    void syncFolderMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sync();
    void stepSwap();

    FolderStripController& m_folders;
    FolderStrip* m_strip = nullptr;
    FolderEditorBar* m_editor = nullptr;
    QPointer<PopoverHost> m_menuPopover;
    bool m_showsEditor = false;
    // The view leaving the slot, as it looked, while the swap runs.
    QPixmap m_outgoing;
    MotionValue m_swap;
};

} // namespace vorlen
