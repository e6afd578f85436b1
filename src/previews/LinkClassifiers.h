#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vorlen {

// Tests on link URLs that the link-preview searches share. Pure, any thread;
// the service hosts come from LinkPreviewServices.

// http or https, a host, and not a local host by name.
bool isWebURL(const QUrl& url);
// `host` is already lower case.
bool isLocalHost(const QString& host);
// Links of the music and video services whose titles and artwork are searched.
bool isMusicLink(const QUrl& url);
// The video identifier of a YouTube link.
std::optional<QString> youTubeVideoID(const QUrl& url);

} // namespace vorlen
