/*
 * Turns the kernel's stall and memory figures into a level of normal, warning or critical and
 * signals when that level rises. The constructor arms a kernel trigger or, failing that, starts a
 * repeating timer; both lead to poll(), which reads the two files and passes the parsed sample
 * with the present level to nextLevel(). Parsing and the choice of level are static and keep no
 * state, so m_level is what one reading hands to the next. With a trigger armed, the timer runs
 * only while the level is above normal.
 */
#include "platform/linux/LinuxMemoryPressureSource.h"

#include "platform/Log.h"

#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vorlen {

namespace {

// A file that cannot be opened gives an empty array, which the parsers turn into absent figures
// rather than an error.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// "avg10=1.23" of the line that starts with `kind` ("some" or "full").
std::optional<double> stallPercent(const QByteArray& pressure, const QByteArray& kind)
{
    for (const QByteArray& line : pressure.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields.first() != kind)
            continue;
        for (const QByteArray& field : fields) {
            if (!field.startsWith("avg10="))
                continue;
            // From "some avg10=1.23 avg60=0.50", mid(6) leaves "1.23". A malformed or negative
            // number is passed over, so the figure stays absent.
            bool ok = false;
            const double value = field.mid(6).toDouble(&ok);
            if (ok && value >= 0)
                return value;
        }
    }
    return std::nullopt;
}

std::optional<qint64> meminfoKilobytes(const QByteArray& meminfo, const QByteArray& key)
{
    for (const QByteArray& line : meminfo.split('\n')) {
        // The colon makes the key match whole: a longer name that merely begins with it is
        // skipped. "MemTotal:  16384 kB" gives 16384; the unit is not checked.
        if (!line.startsWith(key + ':'))
            continue;
        const QList<QByteArray> fields = line.mid(key.size() + 1).simplified().split(' ');
        bool ok = false;
        const qint64 value = fields.value(0).toLongLong(&ok);
        if (ok && value >= 0)
            return value;
    }
    return std::nullopt;
}

std::optional<double> availablePercent(const MemoryPressureSample& sample)
{
    // An absent figure or a zero total leaves no share to compute, and the division below relies
    // on that.
    if (!sample.availableKilobytes || !sample.totalKilobytes || *sample.totalKilobytes <= 0)
        return std::nullopt;
    return 100.0 * double(*sample.availableKilobytes) / double(*sample.totalKilobytes);
}

// An absent figure is neither below a threshold nor at least one. It therefore never raises the
// level, and since nextLevel() negates these tests on the way down, it never holds the level up
// either.
bool below(const std::optional<double>& value, double threshold)
{
    return value && *value < threshold;
}

bool atLeast(const std::optional<double>& value, double threshold)
{
    return value && *value >= threshold;
}

} // namespace

LinuxMemoryPressureSource::LinuxMemoryPressureSource(Clock& clock, Options options, QObject* parent)
    : MemoryPressureSource(parent)
    , m_clock(clock)
    , m_options(std::move(options))
{
    if (!armKernelTrigger())
        schedulePoll();
}

LinuxMemoryPressureSource::~LinuxMemoryPressureSource()
{
    // The notifier watches the descriptor, so it has to go before the descriptor is closed.
    m_trigger.reset();
    if (m_triggerFd >= 0)
        ::close(m_triggerFd);
}

bool LinuxMemoryPressureSource::armKernelTrigger()
{
    if (m_options.triggerPath.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(m_options.triggerPath).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only the kernel's own file makes a trigger of what is written to it.
    struct statfs filesystem = {};
    // The order matters: the write comes last, so a path outside the proc file system is never
    // written to. The length includes the terminating null.
    if (::fstatfs(fd, &filesystem) != 0 || filesystem.f_type != PROC_SUPER_MAGIC
        || ::write(fd, kernelTrigger, std::strlen(kernelTrigger) + 1) < 0) {
        qCDebug(lcPlatform) << "No memory pressure trigger; the figures are read every" << m_options.pollInterval << "s";
        ::close(fd);
        return false;
    }
    // The descriptor stays open until the destructor, because the trigger lives only as long as it
    // does.
    m_triggerFd = fd;
    // The kernel signals a crossed threshold as priority data.
    m_trigger = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
    connect(m_trigger.get(), &QSocketNotifier::activated, this, [this] { poll(); });
    return true;
}

void LinuxMemoryPressureSource::schedulePoll()
{
    m_pollTask = m_clock.schedule(m_options.pollInterval, [this] {
        // With a trigger, poll() itself follows the pressure until it has passed.
        poll();
        if (!m_trigger)
            schedulePoll();
    });
}

void LinuxMemoryPressureSource::poll()
{
    const MemoryPressureLevel next = nextLevel(m_level, readSample(m_options.pressurePath, m_options.meminfoPath));
    const bool rose = int(next) > int(m_level);
    // Stored before the signal goes out, so a receiver that asks level() sees the new value.
    m_level = next;
    if (rose)
        emit pressureRaised(next);
    // A trigger tells only of a rise: the way down is read on the timer.
    if (m_trigger && m_level != MemoryPressureLevel::normal && !m_pollTask.isPending())
        schedulePoll();
}

MemoryPressureSample LinuxMemoryPressureSource::readSample(const QString& pressurePath, const QString& meminfoPath)
{
    return parseSample(readSmallFile(pressurePath), readSmallFile(meminfoPath));
}

MemoryPressureSample LinuxMemoryPressureSource::parseSample(const QByteArray& pressure, const QByteArray& meminfo)
{
    return MemoryPressureSample {
        stallPercent(pressure, "some"),
        stallPercent(pressure, "full"),
        meminfoKilobytes(meminfo, "MemAvailable"),
        meminfoKilobytes(meminfo, "MemTotal"),
    };
}

MemoryPressureLevel LinuxMemoryPressureSource::nextLevel(MemoryPressureLevel current, const MemoryPressureSample& sample)
{
    const std::optional<double> available = availablePercent(sample);
    // Levels are tested from the most severe down. With no stall, 7% available is a warning coming
    // from normal (under 10, not under 5), but stays critical coming from critical, which needs 8%
    // to ease.
    if (below(available, criticalAvailablePercent) || atLeast(sample.fullStallPercent, criticalFullStallPercent))
        return MemoryPressureLevel::critical;
    const bool criticalEased = !below(available, criticalExitAvailablePercent) && !atLeast(sample.fullStallPercent, stallExitPercent);
    if (current == MemoryPressureLevel::critical && !criticalEased)
        return MemoryPressureLevel::critical;
    if (below(available, warningAvailablePercent) || atLeast(sample.someStallPercent, warningStallPercent))
        return MemoryPressureLevel::warning;
    // This also catches a fall from critical: at 12% available the level stops at warning, and
    // reaches normal only from 15% with the stall under 5%.
    const bool warningEased = !below(available, warningExitAvailablePercent) && !atLeast(sample.someStallPercent, stallExitPercent);
    if (current != MemoryPressureLevel::normal && !warningEased)
        return MemoryPressureLevel::warning;
    return MemoryPressureLevel::normal;
}

} // namespace vorlen
