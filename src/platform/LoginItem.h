#pragma once

#include "platform/Error.h"

namespace vorlen {

// Whether the program starts when the user logs in.
enum class LoginItemStatus {
    notRegistered,
    enabled,
    requiresApproval,
    notFound,
};

// The program's login item: registering makes the desktop session start the
// program at login, unregistering stops that.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual LoginItemStatus status() const = 0;
    virtual Expected<void> registerItem() = 0;
    virtual Expected<void> unregisterItem() = 0;
};

} // namespace vorlen
