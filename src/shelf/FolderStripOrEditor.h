#pragma once

#include "ui/PopoverHost.h"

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
class FolderStripOrEditor final : public QWidget {
    Q_OBJECT
public:
    FolderStripOrEditor(FolderStripController& folders, ClipDropController& drops, QWidget* parent = nullptr);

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

private:
    void sync();

    FolderStripController& m_folders;
    FolderStrip* m_strip = nullptr;
    FolderEditorBar* m_editor = nullptr;
    QPointer<PopoverHost> m_menuPopover;
};

} // namespace vorlen
