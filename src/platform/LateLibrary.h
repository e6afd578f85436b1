#pragma once

#include <QFunctionPointer>
#include <QLibrary>
#include <QString>

#include <mutex>

namespace vorlen {

// A library of another project that only some runs need (video decoding,
// text recognition), built as a module of this program and loaded the first
// time it is used: together they pull in a hundred-odd shared libraries, and
// loading them at start cost more than everything else the start does. Safe
// to use from any thread.
class LateLibrary final {
public:
    // `name` is the module's file name without ".so" ("vorlen-video"). It is
    // looked for beside the program, then in the build's own output folder
    // (so that tests and benchmarks, built elsewhere, find it too).
    explicit LateLibrary(QString name);
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;

    // The module's entry point `symbol`; null when the module cannot be
    // loaded, which is logged once.
    QFunctionPointer resolve(const char* symbol);

    template <class Function>
    Function* entry(const char* symbol)
    {
        return reinterpret_cast<Function*>(resolve(symbol));
    }

private:
    void load();

    QString m_name;
    QLibrary m_library;
    std::once_flag m_loaded;
    bool m_available = false;
};

} // namespace vorlen
