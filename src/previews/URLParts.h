#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>

namespace vorlen {

// The query items of a URL in order, names and values percent-decoded; an
// item without "=" has no value (unlike one with an empty value).
QList<std::pair<QString, std::optional<QString>>> urlQueryItems(const QUrl& url);
// The non-empty path components, percent-decoded one by one.
QStringList urlPathSegments(const QUrl& url);

} // namespace vorlen
