#pragma once

#include "platform/DesktopServices.h"
#include "platform/Error.h"

namespace vorlen {

// The desktop's keychain: its Secret Service.
std::shared_ptr<Keychain> makeDesktopKeychain();

// The desktop services of an X11 session: the clipboard, window tracking,
// key injection and shortcuts over their own X connections, the keychain
// given (made with makeDesktopKeychain, so that a launch can read it ahead),
// the preferences file, the XDG autostart entry, the local model server and
// Tesseract. Fails with the code "noDisplay" when no X server can be reached.
Expected<DesktopServices> makeDesktopServices(std::shared_ptr<Keychain> keychain);

// The socket of the toolkit's own connection to the X server (which closes
// when the server goes); -1 without one.
int displayConnectionSocket();

// Call once the application's own state is gone, right before the
// application object goes: what the toolkit would set up only to tear it down
// at that moment is not set up.
void releaseDesktopLibrariesBeforeExit();

} // namespace vorlen
