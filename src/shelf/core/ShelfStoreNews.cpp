#include "shelf/core/ShelfStoreNews.h"

#include "model/ClipItem.h"

#include <algorithm>

namespace vorlen {

void ShelfStoreNews::notePlaced(const QList<QUuid>& ids)
{
    for (const QUuid& id : ids)
        m_placed.insert(id);
}

void ShelfStoreNews::noteRemoved(const QList<QUuid>& ids)
{
    for (const QUuid& id : ids)
        m_removed.insert(id);
}

ShelfStoreNews::Outcome ShelfStoreNews::applyTo(ClipItemList& displayed, const ClipItemList& published,
    const QString& folderID, bool searchActive) const
{
    if (m_replaced || (searchActive && !m_placed.isEmpty()))
        return Outcome::needsQuery;

    ClipItemList next;
    next.reserve(displayed.size() + m_placed.size());
    qsizetype kept = 0;
    const auto nextKept = [&] {
        while (kept < displayed.size() && touches(displayed.at(kept)->id()))
            ++kept;
    };
    // The published list holds the displayed clips in their order, so one
    // walk down it puts each clip that came or moved between its neighbours.
    // A capture lands at the head: the walk ends as soon as every clip the
    // news names was met, and the rest of the list follows as it stood.
    qsizetype unmet = m_placed.size();
    for (qsizetype row = 0; row < published.size() && unmet > 0; ++row) {
        const ClipItemPtr& clip = published.at(row);
        if (m_placed.contains(clip->id())) {
            --unmet;
            if (clip->categoryRaw() == folderID)
                next.append(clip);
            continue;
        }
        nextKept();
        if (kept < displayed.size()) {
            const ClipItemPtr& shown = displayed.at(kept);
            if (shown == clip || shown->id() == clip->id()) {
                next.append(shown);
                ++kept;
            }
        }
    }
    for (; kept < displayed.size(); ++kept) {
        if (!touches(displayed.at(kept)->id()))
            next.append(displayed.at(kept));
    }

    // A clip moved to where it stood, or news of clips the folder never
    // showed, leaves the list as it was: no new list for the rail.
    const auto sameClip = [](const ClipItemPtr& a, const ClipItemPtr& b) { return a == b || a->id() == b->id(); };
    if (std::equal(next.cbegin(), next.cend(), displayed.cbegin(), displayed.cend(), sameClip))
        return Outcome::unchanged;
    displayed = std::move(next);
    return Outcome::applied;
}

} // namespace vorlen
