#pragma once

#include "platform/Clock.h"
#include "platform/MemoryPressureSource.h"

#include <QSocketNotifier>
#include <QString>

#include <memory>
#include <optional>

namespace vorlen {

// One reading of the kernel's memory figures.
struct MemoryPressureSample {
    // Share of the last 10 s in which some, or all, tasks stalled on memory
    // (percent, from /proc/pressure/memory); none where the kernel lacks it.
    std::optional<double> someStallPercent;
    std::optional<double> fullStallPercent;
    // MemAvailable and MemTotal from /proc/meminfo, in kB; none when unreadable.
    std::optional<qint64> availableKilobytes;
    std::optional<qint64> totalKilobytes;
};

// Memory pressure on Linux, from the pressure stall information and the
// available memory. Where the kernel offers a pressure trigger, it wakes the
// program when tasks start stalling on memory and the figures are read only
// then (and every few seconds after, until the pressure has passed); where it
// does not, they are read every few seconds. A level is entered at one
// threshold and left only well below it, so a system hovering at a threshold
// does not make the caches shrink over and over.
class LinuxMemoryPressureSource final : public MemoryPressureSource {
    Q_OBJECT
public:
    struct Options {
        QString pressurePath = QStringLiteral("/proc/pressure/memory");
        QString meminfoPath = QStringLiteral("/proc/meminfo");
        double pollInterval = 5.0;
        // Where a pressure trigger is armed; empty for none.
        QString triggerPath = QStringLiteral("/proc/pressure/memory");
    };

    // Thresholds: available share of memory (percent) and stall share (percent of 10 s).
    static constexpr double warningAvailablePercent = 10;
    static constexpr double warningStallPercent = 10;
    static constexpr double criticalAvailablePercent = 5;
    static constexpr double criticalFullStallPercent = 10;
    // Below these the level steps down again.
    static constexpr double warningExitAvailablePercent = 15;
    static constexpr double criticalExitAvailablePercent = 8;
    static constexpr double stallExitPercent = 5;

    // The trigger: some task stalled on memory for 200 ms of a 2 s window,
    // the warning share of stall; the smallest window the kernel grants an
    // unprivileged program.
    static constexpr const char* kernelTrigger = "some 200000 2000000";

    explicit LinuxMemoryPressureSource(Clock& clock, Options options, QObject* parent = nullptr);
    ~LinuxMemoryPressureSource() override;
    explicit LinuxMemoryPressureSource(Clock& clock, QObject* parent = nullptr)
        : LinuxMemoryPressureSource(clock, Options {}, parent)
    {
    }

    MemoryPressureLevel level() const override { return m_level; }
    // Reads the files once and reports a rise; the timer and the trigger call it.
    void poll();
    // Whether the kernel's trigger wakes the program (and no timer runs at rest).
    bool usesKernelTrigger() const { return m_trigger != nullptr; }

    static MemoryPressureSample readSample(const QString& pressurePath, const QString& meminfoPath);
    static MemoryPressureSample parseSample(const QByteArray& pressure, const QByteArray& meminfo);
    // The level that follows `current` after `sample`.
    static MemoryPressureLevel nextLevel(MemoryPressureLevel current, const MemoryPressureSample& sample);

private:
    bool armKernelTrigger();
    void schedulePoll();

    Clock& m_clock;
    Options m_options;
    MemoryPressureLevel m_level = MemoryPressureLevel::normal;
    TaskHandle m_pollTask;
    int m_triggerFd = -1;
    std::unique_ptr<QSocketNotifier> m_trigger;
};

} // namespace vorlen
