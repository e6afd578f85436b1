#pragma once

#include "platform/Error.h"

namespace vorlen {

class ClipItem;
class Pasteboard;

// Puts a stored clip back on the clipboard; the application state holds the
// writer through this interface.
class ClipboardWriting {
public:
    virtual ~ClipboardWriting() = default;
    // Writes the clip as one item marked as our own write; with
    // `plainTextOnly`, only its plain text when it has any. On failure the
    // clipboard keeps what it held.
    virtual Expected<void> write(const ClipItem& clip, Pasteboard& pasteboard, bool plainTextOnly) = 0;
};

} // namespace vorlen
