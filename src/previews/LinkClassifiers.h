#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vorlen {

class ClipItem;

// Tests of copied links shared by thumbnails and link previews. The URL tests
// keep no state and may run on any thread; the clip tests read a clip and
// run on the main thread.

// An http or https URL with a host that is not this machine.
bool isWebURL(const QUrl& url);
// "localhost", "127.0.0.1", "::1", "[::1]", "0.0.0.0" or a name under ".localhost";
// the host must already be lower case.
bool isLocalHost(const QString& host);
// A link to a music service or a YouTube video, whose page names a title and an artist.
bool isMusicLink(const QUrl& url);
// The video identifier of a YouTube link (6 to 64 of A-Z, a-z, 0-9, "_", "-").
std::optional<QString> youTubeVideoID(const QUrl& url);

// The key that clips of one source share in the source-icon cache.
QString sourceIconKey(const ClipItem& clip);
// An image or screenshot clip that carries image data (or a stored preview).
bool hasImagePayload(const ClipItem& clip);

} // namespace vorlen
