#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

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

// The query items of a URL in order, names and values percent-decoded; an
// item without "=" has no value (unlike one with an empty value).
QList<std::pair<QString, std::optional<QString>>> urlQueryItems(const QUrl& url);
// The non-empty path components, percent-decoded.
QStringList urlPathSegments(const QUrl& url);

} // namespace vorlen
