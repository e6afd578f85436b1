#pragma once

#include "platform/Clock.h"
#include "shelf/core/ShelfHosting.h"
#include "store/order/ClipItemList.h"

#include <QString>
#include <QUuid>

#include <map>

namespace vorlen {

class ClipItem;
class RailController;
class ShelfDisplayedList;

// The thumbnail warm-ups of the shelf: one for the rail's whole list, started
// again with each showing, list and scroll state, and one per card in view
// while it shows. While the user scrolls none runs. Each warm-up remembers
// the identity it was started for, so an unchanged one is never restarted.
class ShelfWarmups final {
public:
    ShelfWarmups(ShelfServices services, const RailController& rail, const ShelfDisplayedList& displayed);

    // Starts, restarts or drops warm-ups to match the shelf now.
    void update();
    // The cards now on screen; each gets its own warm-up while it shows.
    void setVisibleCards(const ClipItemList& clips);

    static QString prewarmSignature(const ClipItem& clip);
    QString cardPrewarmTaskID(const ClipItem& clip) const;
    bool isRailWarmupRunning() const { return m_railWarmup.task.isPending(); }
    int railWarmupStarts() const { return m_railWarmupStarts; }

private:
    // A warm-up and the identity it was started for; a new identity restarts it.
    struct Warmup {
        QString identity;
        TaskHandle task;
    };

    ShelfServices m_services;
    const RailController& m_rail;
    const ShelfDisplayedList& m_displayed;
    Warmup m_railWarmup;
    int m_railWarmupStarts = 0;
    std::map<QUuid, Warmup> m_cardWarmups;
    ClipItemList m_visibleCards;
};

} // namespace vorlen
