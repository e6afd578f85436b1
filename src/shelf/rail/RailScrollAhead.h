#pragma once

#include "platform/Clock.h"

#include <QtGlobal>

#include <functional>
#include <utility>

namespace vorlen {

// Draws the cards the rail is heading for before they scroll into view, so
// a frame only copies images. The work runs on the main thread in its idle
// time, one card a slice (the card painter reads the live clip objects,
// theme icons and process-wide caches, none of which may be used from
// another thread), each slice choosing its card afresh: cards scrolled past
// are never drawn, and a turn of direction turns the work with it. Once the
// cards ahead are drawn nothing more is scheduled until the rail moves.
class RailScrollAhead final {
public:
    using Range = std::pair<qsizetype, qsizetype>;
    // Cards drawn ahead at least, even when fewer are in view.
    static constexpr qsizetype minimumLookahead = 4;

    // `slice` draws the nearest card ahead that wants drawing and answers
    // whether one did (another slice may find more).
    RailScrollAhead(Clock& clock, std::function<bool()> slice);

    // The rail moved by `delta` points: its sign is the direction the rail
    // is heading in (towards later cards when positive).
    void noteMove(double delta);
    // The cards in view, of `count` on the rail.
    void setVisibleRange(Range visible, qsizetype count);
    int direction() const { return m_direction; }

    // The cards to have drawn ahead, nearest first when walked from `nearest`
    // by `direction()` steps; empty when the rail ends at the view.
    Range aheadRange() const;
    qsizetype nearest() const;
    qsizetype lookahead() const;

    // Asks for a slice in idle time; one already waiting answers it.
    void request();
    // Drops the waiting slice (the rail hid, or is torn down).
    void stop() { m_task = TaskHandle(); }
    bool isWorking() const { return m_task.isPending(); }

private:
    void runSlice();

    Clock& m_clock;
    std::function<bool()> m_slice;
    TaskHandle m_task;
    Range m_visible { 0, -1 };
    qsizetype m_count = 0;
    int m_direction = 1;
};

} // namespace vorlen
