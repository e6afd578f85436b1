#pragma once

#include <QWidget>

#include <functional>

namespace vorlen {

class ClipDropController;
class FolderEditorBar;
class FolderStrip;
class FolderStripController;

// The header's folder slot: the folder strip, or the folder editor bar while
// a folder is being created or renamed.
class FolderStripOrEditor final : public QWidget {
    Q_OBJECT
public:
    FolderStripOrEditor(FolderStripController& folders, ClipDropController& drops, QWidget* parent = nullptr);
    // Puts a new slot view into the header's folder slot, filling it.
    static FolderStripOrEditor* fill(QWidget& folderSlot, FolderStripController& folders, ClipDropController& drops);

    FolderStrip& strip() { return *m_strip; }
    FolderEditorBar& editor() { return *m_editor; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();

    FolderStripController& m_folders;
    FolderStrip* m_strip = nullptr;
    FolderEditorBar* m_editor = nullptr;
};

} // namespace vorlen
