#include "shelf/folders/FolderStripOrEditor.h"

#include "shelf/folders/FolderEditorBar.h"
#include "shelf/folders/FolderMenu.h"
#include "shelf/folders/FolderStrip.h"
#include "shelf/folders/FolderStripController.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/PopoverHost.h"

#include <QGraphicsOpacityEffect>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

namespace vorlen {

FolderStripOrEditor::FolderStripOrEditor(FolderStripController& folders, ClipDropController& drops, QWidget* parent,
    FrameTimer& frames)
    : QWidget(parent)
    , m_folders(folders)
    , m_strip(new FolderStrip(folders, drops, this, frames))
    , m_editor(new FolderEditorBar(folders, this))
    , m_swap(1, frames)
{
    m_swap.onChange([this] { stepSwap(); });
    connect(&folders, &FolderStripController::folderEditorDraftIDChanged, this, &FolderStripOrEditor::sync);
    connect(&folders, &FolderStripController::folderMenuChanged, this, &FolderStripOrEditor::syncFolderMenu);
    sync();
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
    m_strip->setGeometry(rect());
    m_editor->setGeometry(rect());
}

void FolderStripOrEditor::sync()
{
    const bool editing = m_folders.folderEditorDraft().has_value();
    QWidget* leaving = m_showsEditor ? static_cast<QWidget*>(m_editor) : m_strip;
    QWidget* coming = editing ? static_cast<QWidget*>(m_editor) : m_strip;
    const bool seen = isVisible() && window()->isVisible();
    if (seen && leaving->isVisible() && !m_swap.isMoving())
        m_outgoing = leaving->grab();
    m_showsEditor = editing;
    // The editor's field held the keyboard: closed, the keyboard goes back
    // to the window, where the shelf's keys route it, not on to the next
    // field the toolkit would pick (the search, whose Menu key is its own).
    // It moves before the field hides, or a reader hears the search take the
    // focus on the way.
    if (!editing && m_editor->isAncestorOf(QApplication::focusWidget()))
        window()->setFocus(Qt::OtherFocusReason);
    m_editor->setVisible(editing);
    m_strip->setVisible(!editing);
    if (seen && !m_outgoing.isNull()) {
        // A new draft in the open editor fades the editor in afresh too.
        if (!coming->graphicsEffect())
            coming->setGraphicsEffect(new QGraphicsOpacityEffect(coming));
        m_swap.jumpTo(0);
        m_swap.animateTo(1, swapEase);
        stepSwap();
    } else {
        m_swap.jumpTo(1);
    }
    if (editing && m_folders.isFolderNameFocused())
        m_editor->nameField().setFocus(Qt::OtherFocusReason);
    updateGeometry();
}

void FolderStripOrEditor::stepSwap()
{
    const double progress = m_swap.value();
    QWidget* coming = m_showsEditor ? static_cast<QWidget*>(m_editor) : m_strip;
    if (!m_swap.isMoving() && m_swap.target() >= 1) {
        m_outgoing = QPixmap();
        m_strip->setGraphicsEffect(nullptr);
        m_editor->setGraphicsEffect(nullptr);
    } else if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(coming->graphicsEffect())) {
        fade->setOpacity(std::clamp(progress, 0.0, 1.0));
    }
    update();
}

void FolderStripOrEditor::paintEvent(QPaintEvent*)
{
    if (m_outgoing.isNull())
        return;
    const double progress = std::clamp(m_swap.value(), 0.0, 1.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(1 - progress);
    const QPointF centre = QRectF(rect()).center();
    const double scale = 1 - 0.02 * progress;
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.drawPixmap(QRectF(rect()), m_outgoing, QRectF(m_outgoing.rect()));
}

void FolderStripOrEditor::hideEvent(QHideEvent* event)
{
    m_swap.finish();
    QWidget::hideEvent(event);
}

namespace {

// A closed menu stays, hidden, for a moment before it goes: a screen reader
// that was on one of its rows still asks about that row after the keyboard
// has moved on (to the folder editor, to a confirmation), and an answer that
// the row is gone leaves the reader silent about where the keyboard went.
void retireClosedMenu(PopoverHost& popover)
{
    constexpr int readerGraceMs = 2000;
    QTimer::singleShot(readerGraceMs, &popover, &QObject::deleteLater);
}

} // namespace

void FolderStripOrEditor::syncFolderMenu()
{
    const std::optional<QString> id = m_folders.contextMenuCategoryID();
    if (m_menuPopover) {
        const auto* menu = qobject_cast<const FolderMenu*>(m_menuPopover->content());
        if (id && menu && menu->folder().id == *id && m_menuPopover->isPresented())
            return;
        // Closed elsewhere, or another tab's menu asked for: this one goes.
        PopoverHost* old = m_menuPopover;
        m_menuPopover = nullptr;
        old->dismiss();
        retireClosedMenu(*old);
    }
    if (!id || !m_strip->isVisible())
        return;
    const std::optional<ClipCategory> folder = m_strip->shownFolder(*id);
    const std::optional<QRect> anchor = m_strip->tabRect(*id);
    if (!folder || !anchor)
        return;
    auto* popover = new PopoverHost(m_strip);
    popover->setContent(new FolderMenu(m_folders, *folder));
    m_menuPopover = popover;
    connect(popover, &PopoverHost::closed, this, [this, popover, id] {
        if (m_menuPopover != popover)
            return;
        // A click outside or the popover's own Escape: the state follows.
        m_menuPopover = nullptr;
        retireClosedMenu(*popover);
        if (m_folders.contextMenuCategoryID() == id)
            m_folders.closeFolderMenu();
    });
    popover->present(*anchor, PopoverArrowEdge::bottom);
}

} // namespace vorlen
