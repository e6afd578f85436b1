/*
 * Builds the header row and keeps its height, spacing and capture button in step with the design
 * scale and the paused state. The constructor creates the widgets, lays them out and registers
 * applyScale() for scale changes, then runs it once for the first sizes. Behaviour is left to
 * whoever connects to the widgets through the accessors.
 */
#include "shelf/header/ShelfHeaderBar.h"

#include "shelf/header/SyncStatusBadge.h"
#include "shelf/search/ShelfSearchBar.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/HeaderIconButton.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vorlen {

ShelfHeaderBar::ShelfHeaderBar(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_searchBar(new ShelfSearchBar(this))
    , m_folderSlot(new QWidget(this))
    , m_syncBadge(new SyncStatusBadge(this))
    , m_captureButton(new HeaderIconButton(QStringLiteral("pause.fill"), this))
    , m_settingsButton(new HeaderIconButton(QStringLiteral("gearshape"), this))
    , m_hideButton(new HeaderIconButton(QStringLiteral("xmark"), this))
{
    m_folderSlot->setObjectName(QStringLiteral("folderSlot"));
    m_folderSlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_settingsButton->setToolTip(QStringLiteral("Settings"));
    m_settingsButton->setAccessibleName(QStringLiteral("Settings"));
    m_hideButton->setToolTip(QStringLiteral("Hide shelf"));
    m_hideButton->setAccessibleName(QStringLiteral("Hide shelf"));
    // Gives the capture button its first tooltip and accessible name, which the constructor sets
    // directly only for the other two buttons.
    setCapturePaused(false);

    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_searchBar, 0, Qt::AlignVCenter);
    // The only stretch factor in the row, so spare width goes here.
    m_layout->addWidget(m_folderSlot, 1);
    m_layout->addWidget(m_syncBadge, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_captureButton, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_settingsButton, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_hideButton, 0, Qt::AlignVCenter);
    // Stays hidden until setSyncBadgeVisible(true), so an unused badge takes no room in the row.
    m_syncBadge->hide();
    DesignScale::onChange(*this, [this] { applyScale(); });
    applyScale();
}

void ShelfHeaderBar::setFolderSlotContent(QWidget* content)
{
    // Call this once: a Qt widget takes a single layout. Adding the content also makes it a child
    // of the slot.
    auto* layout = new QVBoxLayout(m_folderSlot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

void ShelfHeaderBar::setSyncBadgeVisible(bool visible)
{
    m_syncBadge->setVisible(visible);
}

void ShelfHeaderBar::setCapturePaused(bool paused)
{
    m_captureButton->setSymbolName(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    const QString help = paused ? QStringLiteral("Resume capture") : QStringLiteral("Pause capture");
    m_captureButton->setToolTip(help);
    m_captureButton->setAccessibleName(help);
}

QSize ShelfHeaderBar::sizeHint() const
{
    // The width comes from the row's layout, the height from the scaled constant.
    return { QWidget::sizeHint().width(), DesignScale::toPixels(*this, { 0, height }).height() };
}

void ShelfHeaderBar::applyScale()
{
    const double scale = DesignScale::of(*this);
    // Layout spacing is in whole pixels: at a scale of 1.5, 9 becomes 13.5 and rounds to 14.
    m_layout->setSpacing(qRound(spacing * scale));
    const int rowHeight = DesignScale::toPixels(*this, { 0, height }).height();
    m_folderSlot->setFixedHeight(rowHeight);
    setFixedHeight(rowHeight);
}

} // namespace vorlen
