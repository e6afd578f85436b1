#pragma once

#include "platform/Clock.h"

#include <QtGlobal>

#include <functional>
#include <map>

namespace vorlen {

// One 16 ms beat for every card that animates (AI work, a breathing
// placeholder), so a rail of working cards redraws once per frame and all of
// them pulse in step. It runs through the clock only while someone listens.
class CardFrameTimer final {
public:
    static constexpr double interval = 0.016;

    explicit CardFrameTimer(Clock& clock);
    CardFrameTimer(const CardFrameTimer&) = delete;
    CardFrameTimer& operator=(const CardFrameTimer&) = delete;

    // The timer of the real clock, for the program's cards.
    static CardFrameTimer& shared();

    // Listening ends when the subscription is dropped; the timer must outlive it.
    class Subscription final {
    public:
        Subscription() = default;
        Subscription(CardFrameTimer* timer, quint64 id)
            : m_timer(timer)
            , m_id(id)
        {
        }
        Subscription(Subscription&& other) noexcept
            : m_timer(std::exchange(other.m_timer, nullptr))
            , m_id(other.m_id)
        {
        }
        Subscription& operator=(Subscription&& other) noexcept
        {
            if (this != &other) {
                reset();
                m_timer = std::exchange(other.m_timer, nullptr);
                m_id = other.m_id;
            }
            return *this;
        }
        ~Subscription() { reset(); }
        void reset();
        bool isActive() const { return m_timer != nullptr; }

    private:
        CardFrameTimer* m_timer = nullptr;
        quint64 m_id = 0;
    };

    // `frame` runs on every beat with the clock's time (seconds since the reference date).
    [[nodiscard]] Subscription subscribe(std::function<void(double time)> frame);

    Clock& clock() const { return m_clock; }
    // Seconds since the reference date, the time every card animates by.
    double time() const { return m_clock.now().secondsSinceReferenceDate; }
    int listenerCount() const { return int(m_listeners.size()); }

private:
    void unsubscribe(quint64 id);
    void tick();

    Clock& m_clock;
    TaskHandle m_next;
    quint64 m_nextID = 1;
    std::map<quint64, std::function<void(double)>> m_listeners;
};

} // namespace vorlen
