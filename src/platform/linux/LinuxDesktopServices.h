#pragma once

#include "platform/DesktopServices.h"
#include "platform/Error.h"
#include "platform/linux/DesktopSessionWatch.h"
#include "platform/linux/ReaderKeyGate.h"

#include <functional>
#include <memory>

namespace vorlen {

// The desktop's keychain: its Secret Service.
std::shared_ptr<Keychain> makeDesktopKeychain();

// The desktop services of this session. Under Wayland (WAYLAND_DISPLAY names
// a compositor that answers, and the session does not call itself X11) the
// clipboard, key injection, the frontmost application and the shortcuts go
// through the compositor, whichever way the toolkit draws; otherwise through
// the X server. The keychain given is used (made with makeDesktopKeychain,
// so that a launch can read it ahead). Fails with the code "noDisplay" when
// neither a compositor nor an X server can be reached.
Expected<DesktopServices> makeDesktopServices(std::shared_ptr<Keychain> keychain);

// Watches this session for the program's end: a termination signal, the
// toolkit's connection to its display closing, the session bus going away
// (see DesktopSessionWatch). `interruptWaits` cuts short what may hold the
// main thread meanwhile. Call once the application object exists.
std::unique_ptr<DesktopSessionWatch> watchDesktopSession(std::function<void()> interruptWaits);

// Call once the application's own state is gone, right before the
// application object goes: what the toolkit would set up only to tear it down
// at that moment is not set up.
void releaseDesktopLibrariesBeforeExit();

} // namespace vorlen
