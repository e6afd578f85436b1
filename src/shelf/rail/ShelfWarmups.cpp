/*
 * Keeps thumbnail prewarming in step with the shelf by comparing identity strings. A pass builds
 * one identity for the rail and one for each visible card, and replaces a task handle only when
 * the new string differs from the stored one. Nothing here listens for changes, so update() has to
 * be called after the list, presentation or scroll state moves; setVisibleCards() calls it itself.
 */
#include "shelf/rail/ShelfWarmups.h"

#include "model/ClipItem.h"
#include "previews/ThumbnailService.h"
#include "shelf/core/ShelfDisplayedList.h"
#include "shelf/core/ShelfSelection.h"
#include "shelf/rail/RailController.h"
#include "store/ClipSyncControls.h"

#include <QLocale>
#include <QSet>

namespace vorlen {

namespace {

QString warmupUuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

// The rail and the displayed list are held by reference, so both must outlive this object.
ShelfWarmups::ShelfWarmups(ShelfServices services, const RailController& rail, const ShelfDisplayedList& displayed)
    : m_services(services)
    , m_rail(rail)
    , m_displayed(displayed)
{
}

QString ShelfWarmups::prewarmSignature(const ClipItem& clip)
{
    // The shortest form that reads back to the same double keeps two different update times from
    // sharing a text.
    return warmupUuidText(clip.id()) + QLatin1Char('-')
        + QString::number(clip.updatedAt().secondsSinceReferenceDate, 'g', QLocale::FloatingPointShortest)
        + QLatin1Char('-') + QString::number(clip.payloadByteCount());
}

QString ShelfWarmups::cardPrewarmTaskID(const ClipItem& clip) const
{
    const ShelfServices& services = m_services;
    // Reads like "7:<presentation>:<signature>:live"; a change in any part makes update() replace
    // the card's task.
    return QString::number(services.sync.cloudContentGeneration()) + QLatin1Char(':')
        + warmupUuidText(services.selection.presentationID()) + QLatin1Char(':') + prewarmSignature(clip)
        + QLatin1Char(':') + (m_rail.defersThumbnailUpdates() ? QStringLiteral("paused") : QStringLiteral("live"));
}

void ShelfWarmups::setVisibleCards(const ClipItemList& clips)
{
    m_visibleCards = clips;
    update();
}

void ShelfWarmups::update()
{
    const ShelfServices& services = m_services;
    const bool defers = m_rail.defersThumbnailUpdates();
    const QString state = defers ? QStringLiteral("paused") : QStringLiteral("live");
    // The rail's warm-up restarts with each showing, list and scroll state.
    // The list enters its identity by generation: joining every id would
    // make each pass cost the whole history.
    const QString railIdentity = m_displayed.isRailPresent()
        ? warmupUuidText(services.selection.presentationID()) + QLatin1Char(':')
            + QString::number(m_displayed.displayedGeneration()) + QLatin1Char(':') + state
        : QString();
    if (railIdentity != m_railWarmup.identity) {
        m_railWarmup.identity = railIdentity;
        // The old handle goes first, so an absent or scrolling rail is left with none. Its
        // "paused" identity is still stored, and the later "live" one differs and starts the work.
        m_railWarmup.task = TaskHandle();
        if (!railIdentity.isEmpty() && !defers) {
            ++m_railWarmupStarts;
            m_railWarmup.task = services.thumbnails.prewarmClips(m_displayed.displayedClips());
        }
    }

    QSet<QUuid> visible;
    for (const ClipItemPtr& clip : m_visibleCards) {
        if (!clip || clip->isDeleted())
            continue;
        // Marked before the identity check, so that an unchanged card also survives the sweep
        // below.
        visible.insert(clip->id());
        const QString identity = cardPrewarmTaskID(*clip);
        // A new card gets an entry with an empty identity, which cannot equal the computed one, so
        // its task is set below.
        Warmup& warmup = m_cardWarmups[clip->id()];
        if (warmup.identity == identity)
            continue;
        warmup.identity = identity;
        warmup.task = defers ? TaskHandle() : services.thumbnails.prewarmClip(clip);
    }
    for (auto it = m_cardWarmups.begin(); it != m_cardWarmups.end();) {
        if (visible.contains(it->first))
            ++it;
        else
            it = m_cardWarmups.erase(it);
    }
}

} // namespace vorlen
