#pragma once

#include <QObject>

namespace vorlen {

enum class MemoryPressureLevel { normal, warning, critical };

// Tells the program when the system runs short of memory, so caches can
// shrink. Lives on the main thread and reports there. Only a rise is
// reported (to warning, or to critical); a return to normal is not.
class MemoryPressureSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MemoryPressureSource() override = default;

    virtual MemoryPressureLevel level() const = 0;

signals:
    void pressureRaised(vorlen::MemoryPressureLevel level);
};

} // namespace vorlen
