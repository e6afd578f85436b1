#pragma once

#include "platform/Clock.h"

#include <QtGlobal>

#include <functional>
#include <map>

namespace vorlen {

// One 16 ms beat for everything that animates (cards at work, a breathing
// placeholder, motions of the shelf), so a window redraws once per frame and
// every working card pulses in step. It runs through the clock only while
// someone listens, so nothing ticks at rest.
class FrameTimer final {
public:
    static constexpr double interval = 0.016;

    explicit FrameTimer(Clock& clock);
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;

    // The timer of the real clock, for the program's views.
    static FrameTimer& shared();

    // Whether motions jump to their end: the desktop asks for reduced motion.
    // Read each time a motion starts; false until someone answers.
    void setReducesMotion(std::function<bool()> reducesMotion) { m_reducesMotion = std::move(reducesMotion); }
    bool reducesMotion() const { return m_reducesMotion && m_reducesMotion(); }

    // Listening ends when the subscription is dropped; the timer must outlive it.
    class Subscription final {
    public:
        Subscription() = default;
        Subscription(FrameTimer* timer, quint64 id)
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
        FrameTimer* m_timer = nullptr;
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
    std::function<bool()> m_reducesMotion;
};

} // namespace vorlen
