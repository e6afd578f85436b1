/*
 * Decides whether the helper may open, gives the panel the newest clips and, when the panel asks
 * back through makePasteHelperView, builds the view whose actions lead to paste, openShelf and
 * hide. The application in front is noted before the panel appears, so the order inside show
 * matters. The state, panel, window tracker, paste control and appearance are held by reference
 * and have to outlive this object.
 */
#include "app/PasteHelper.h"

#include "app/AppState.h"
#include "model/UserPreferences.h"
#include "panels/AutoPasteControlling.h"
#include "panels/PasteHelperPopoverView.h"
#include "platform/ActiveWindowTracker.h"
#include "ui/look/SystemColors.h"
#include "previews/ThumbnailService.h"
#include "store/PublishedClips.h"

#include <QCursor>
#include <QPointer>

namespace vorlen {

PasteHelper::PasteHelper(AppState& state, PasteHelperPanelControlling& panel, ActiveWindowTracker& windows,
    AutoPasteControlling& autoPaste, const SystemAppearance& appearance, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_panel(panel)
    , m_windows(windows)
    , m_autoPaste(autoPaste)
    , m_appearance(appearance)
{
}

void PasteHelper::show(std::optional<QPointF> anchor)
{
    UserPreferences& preferences = m_state.preferences();
    if (!preferences.hasCompletedOnboarding() || !preferences.pasteHelperEnabled() || m_state.isShelfVisible())
        return;
    // Read before the panel shows, which may itself come to the front. With no frontmost
    // application, or one that isOtherApplication turns down, the one remembered earlier is left
    // as it was.
    if (const auto frontmost = m_windows.frontmostApplication(); frontmost && m_autoPaste.isOtherApplication(*frontmost))
        m_autoPaste.rememberActivatedApplication(*frontmost);
    const ClipItemList clips = m_state.published().clips().mid(0, clipLimit);
    const QPointF point = anchor ? *anchor : QPointF(QCursor::pos());
    m_panel.show(clips, *this, point);
}

void PasteHelper::toggle(std::optional<QPointF> anchor)
{
    if (m_panel.isVisible())
        hide();
    else
        show(anchor);
}

void PasteHelper::hide()
{
    m_panel.hide();
}

QWidget* PasteHelper::makePasteHelperView(const PasteHelperPopoverLayout& layout, const ClipItemList& clips,
    QWidget* parent)
{
    // The view belongs to its parent and may outlive this helper; its actions then find a null
    // pointer and do nothing.
    QPointer<PasteHelper> self(this);
    PasteHelperPopoverActions actions {
        .paste = [self](ClipItemPtr clip) { if (self) self->paste(std::move(clip)); },
        .viewMore = [self] { if (self) self->openShelf(); },
        .dismiss = [self] { if (self) self->hide(); },
    };
    auto* view = new PasteHelperPopoverView(clips, &m_state.thumbnailService(), layout, std::move(actions), parent);
    const ColorScheme scheme = m_appearance.colorScheme(
        preferredColorScheme(m_state.preferences().appTheme()));
    view->setPalette(SystemColors::palette(scheme));
    return view;
}

void PasteHelper::paste(ClipItemPtr clip)
{
    m_state.pasteClipIntoFrontmost(std::move(clip));
}

void PasteHelper::openShelf()
{
    // The helper goes first, so that it does not stay open beside the window presentShelf brings
    // up.
    hide();
    // Before onboarding this opens the first-run window instead.
    m_state.presentShelf();
}

} // namespace vorlen
