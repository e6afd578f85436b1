/*
 * Delays process exit while a thread with a listed name is still running.
 * waitAtExitForEndingThreads registers one exit handler, which looks through this process's
 * threads under /proc, sleeping a millisecond between looks.
 */
#include "platform/EndingThreads.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vorlen {

namespace {

// Qt names a thread after its class, cut to the kernel's 15 characters.
constexpr const char* threadsEndedAtExit[] = { "QDBusConnection" };

// Without Qt: by now some of Qt's own statics are gone.
bool anyThreadEndedAtExitRuns()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool found = false;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        // Both sizeof terms count a terminator and the longest possible name, so the path cannot
        // be cut short.
        char path[sizeof "/proc/self/task//comm" + sizeof task->d_name];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", task->d_name);
        std::FILE* file = std::fopen(path, "re");
        // A thread may end between the listing and this open.
        if (!file)
            continue;
        char name[32] = {};
        if (std::fgets(name, sizeof name, file)) {
            // The kernel ends the name with a newline, which would defeat strcmp.
            name[std::strcspn(name, "\n")] = '\0';
            for (const char* ended : threadsEndedAtExit)
                found = found || std::strcmp(name, ended) == 0;
        }
        std::fclose(file);
        if (found)
            break;
    }
    closedir(tasks);
    return found;
}

void waitForEndingThreads()
{
    for (int waited = 0; waited < 2000 && anyThreadEndedAtExitRuns(); ++waited)
        ::usleep(1000);
}

} // namespace

void waitAtExitForEndingThreads()
{
    static std::once_flag registered;
    // Exit handlers run in reverse order of registration, so registering early means running late.
    std::call_once(registered, [] { std::atexit(waitForEndingThreads); });
}

} // namespace vorlen
