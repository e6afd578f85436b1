#pragma once

#include "platform/DesktopServices.h"
#include "platform/Error.h"

namespace vorlen {

// The desktop services of an X11 session: the clipboard, window tracking,
// key injection and shortcuts over their own X connections, the Secret
// Service keychain, the preferences file, the XDG autostart entry, the local
// model server and Tesseract. Fails with the code "noDisplay" when no X
// server can be reached.
Expected<DesktopServices> makeDesktopServices();

} // namespace vorlen
