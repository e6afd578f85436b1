#pragma once

// What the benchmarks read besides the clock: CPU time of the process or of
// one thread, resident memory, and percentiles of their own samples.
#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <ctime>
#include <pthread.h>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace vorlen::bench {

inline double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The CPU time of the calling thread, which a busy machine's other work does not inflate.
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

inline double threadCpuSeconds(pthread_t thread)
{
    clockid_t clock {};
    timespec spent {};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &spent) != 0)
        return 0;
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
}

// Resident memory in kB: the current size and the peak since the last resetPeak().
inline std::pair<double, double> residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    double current = 0;
    double peak = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                current = line.mid(6).trimmed().split(' ').value(0).toDouble();
            else if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').value(0).toDouble();
        }
    }
    return { current, peak };
}

inline double residentMegabytes() { return residentKilobytes().first / 1024.0; }

inline void resetPeak()
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
}

inline double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

} // namespace vorlen::bench
