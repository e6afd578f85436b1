#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace vorlen {

// Another program as this platform sees it: one of its top-level windows, the
// process behind it and its class name (WM_CLASS), which stands in for a
// bundle identifier.
struct RunningApplication {
    std::uint32_t window = 0;
    qint64 pid = 0;
    QString bundleIdentifier;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// Which application has the user's attention, and how to give it back.
class ActiveWindowTracker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The application whose window is active now, if any.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // True when the application's window is the active one.
    virtual bool isActive(const RunningApplication& application) = 0;
    // False once the application's window is gone (it quit or closed it).
    virtual bool isRunning(const RunningApplication& application) = 0;
    // Asks for the application's window to become the active one.
    virtual void activate(const RunningApplication& application) = 0;
    // This program's own class name, to tell its windows from others'.
    virtual QString ownBundleIdentifier() const = 0;
    virtual qint64 ownProcessId() const = 0;

signals:
    // Another window became active (this program's own included).
    void applicationActivated(const vorlen::RunningApplication& application);
};

} // namespace vorlen

Q_DECLARE_METATYPE(vorlen::RunningApplication)
