/*
 * Fills the header's folder slot with two stacked children, the strip and the editor bar, and
 * shows one of them. Whether the controller holds a draft decides which; sync() runs once at
 * construction and then whenever the draft's id changes.
 */
#include "shelf/FolderStripOrEditor.h"

#include "platform/DesignScale.h"
#include "shelf/FolderEditorBar.h"
#include "shelf/FolderStrip.h"
#include "shelf/FolderStripController.h"

#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace vorlen {

FolderStripOrEditor::FolderStripOrEditor(FolderStripController& folders, ClipDropController& drops, QWidget* parent)
    : QWidget(parent)
    , m_folders(folders)
    , m_strip(new FolderStrip(folders, drops, this))
    , m_editor(new FolderEditorBar(folders, this))
{
    connect(&folders, &FolderStripController::folderEditorDraftIDChanged, this, &FolderStripOrEditor::sync);
    sync();
}

FolderStripOrEditor* FolderStripOrEditor::fill(QWidget& folderSlot, FolderStripController& folders, ClipDropController& drops)
{
    auto* view = new FolderStripOrEditor(folders, drops, &folderSlot);
    // The slot must not have a layout yet, since a widget takes only one. The slot owns the view
    // as its parent.
    auto* layout = new QVBoxLayout(&folderSlot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return view;
}

QSize FolderStripOrEditor::sizeHint() const
{
    return m_folders.folderEditorDraft() ? m_editor->sizeHint() : m_strip->sizeHint();
}

QSize FolderStripOrEditor::minimumSizeHint() const
{
    // The strip scrolls when it is short of room, so the slot asks only its height.
    return DesignScale::toPixels(*this, QSizeF(0, FolderStrip::slotHeight));
}

void FolderStripOrEditor::resizeEvent(QResizeEvent*)
{
    // Both get the full area, even the hidden one, so switching needs no new geometry.
    m_strip->setGeometry(rect());
    m_editor->setGeometry(rect());
}

void FolderStripOrEditor::sync()
{
    const bool editing = m_folders.folderEditorDraft().has_value();
    m_editor->setVisible(editing);
    m_strip->setVisible(!editing);
    // Focus moves only if the controller's flag is already set when the draft changes.
    if (editing && m_folders.isFolderNameFocused())
        m_editor->nameField().setFocus(Qt::OtherFocusReason);
    // sizeHint() depends on which child is shown, so the layout has to ask again.
    updateGeometry();
}

} // namespace vorlen
