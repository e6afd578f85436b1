#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vorlen {

class ClipItem;

// Tests on links shared by thumbnails and link previews. The URL tests are
// pure and run on any thread; the clip tests read a clip on the main thread.
// The service hosts come from LinkPreviewServices.

// http or https, a host, and not a local host by name.
bool isWebURL(const QUrl& url);
// `host` is already lower case.
bool isLocalHost(const QString& host);
// Links of the music and video services whose titles and artwork are searched.
bool isMusicLink(const QUrl& url);
// The video identifier of a YouTube link.
std::optional<QString> youTubeVideoID(const QUrl& url);

// The key that clips of one source share in the source-icon cache.
QString sourceIconKey(const ClipItem& clip);
// An image or screenshot clip that carries image data (or a stored preview).
bool hasImagePayload(const ClipItem& clip);

} // namespace vorlen
