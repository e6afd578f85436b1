/*
 * Shows the sync details in a popup window under a badge. present() places and shows the window
 * anew each time, and closed() is emitted from the window's hide event, so dismiss() and a click
 * outside the popup are reported alike.
 */
#include "shelf/SyncDetailsPopover.h"

#include "shelf/SyncStatusBadge.h"

#include <QEvent>
#include <QWidget>

// Until the shared popover host is merged in: a plain popup window below the badge.
namespace vorlen {

class PopoverHost final : public QWidget {
public:
    explicit PopoverHost(SyncDetailsPopover& owner)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint)
        , m_owner(owner)
    {
    }

protected:
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        emit m_owner.closed();
    }

private:
    SyncDetailsPopover& m_owner;
};

SyncDetailsPopover::SyncDetailsPopover(QWidget* badge, QObject* parent)
    : QObject(parent)
    , m_badge(badge)
    , m_host(new PopoverHost(*this))
    , m_view(new SyncDetailsView(m_host))
{
}

SyncDetailsPopover::~SyncDetailsPopover()
{
    // The host was made without a parent, so nothing else in Qt's ownership deletes it.
    delete m_host;
}

void SyncDetailsPopover::present()
{
    if (!m_host || !m_badge)
        return;
    // A window without a parent does not inherit the badge's palette.
    m_host->setPalette(m_badge->window()->palette());
    m_host->resize(m_view->sizeHint());
    // Needs the new size: under a badge 20 wide, a host 300 wide starts at 10 - 150 = -140.
    m_host->move(m_badge->mapToGlobal(QPoint(m_badge->width() / 2 - m_host->width() / 2, m_badge->height() + 4)));
    m_host->show();
}

void SyncDetailsPopover::dismiss()
{
    if (m_host && m_host->isVisible())
        m_host->hide();
}

bool SyncDetailsPopover::isPresented() const
{
    return m_host && m_host->isVisible();
}

QWidget* SyncDetailsPopover::window() const
{
    return m_host;
}

} // namespace vorlen
