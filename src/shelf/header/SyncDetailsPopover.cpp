/*
 * Ties one popover host to the badge and fills it once with a details view; later calls first
 * check that the host, and where needed the badge, still exists.
 */
#include "shelf/header/SyncDetailsPopover.h"

#include "shelf/header/SyncStatusBadge.h"
#include "ui/controls/PopoverHost.h"

namespace vorlen {

SyncDetailsPopover::SyncDetailsPopover(QWidget* badge, QObject* parent)
    : QObject(parent)
    , m_badge(badge)
    , m_host(new PopoverHost(badge))
    , m_view(new SyncDetailsView)
{
    m_host->setContent(m_view);
    connect(m_host, &PopoverHost::closed, this, &SyncDetailsPopover::closed);
}

SyncDetailsPopover::~SyncDetailsPopover()
{
    // The guarded pointer reads null once the host has been destroyed elsewhere, and deleting null
    // does nothing.
    delete m_host;
}

void SyncDetailsPopover::present()
{
    if (!m_host || !m_badge)
        return;
    if (m_host->isPresented())
        m_host->reposition();
    else
        m_host->present(m_badge->rect(), PopoverArrowEdge::bottom);
}

void SyncDetailsPopover::dismiss()
{
    if (m_host && m_host->isPresented())
        m_host->dismiss();
}

bool SyncDetailsPopover::isPresented() const
{
    return m_host && m_host->isPresented();
}

QWidget* SyncDetailsPopover::window() const
{
    return m_host;
}

} // namespace vorlen
