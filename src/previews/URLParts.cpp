/*
 * Splits query and path while they are still percent-encoded and decodes each piece afterwards, so
 * an encoded separator stays inside its piece.
 */
#include "previews/URLParts.h"

namespace vorlen {

QList<std::pair<QString, std::optional<QString>>> urlQueryItems(const QUrl& url)
{
    QList<std::pair<QString, std::optional<QString>>> items;
    if (!url.hasQuery())
        return items;
    const auto decode = [](const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
    for (const QString& item : url.query(QUrl::FullyEncoded).split(u'&')) {
        // Only the first "=" separates: "a=b=c" gives "a" and "b=c".
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0)
            items.append({ decode(item), std::nullopt });
        else
            items.append({ decode(item.left(equals)), decode(item.mid(equals + 1)) });
    }
    return items;
}

QStringList urlPathSegments(const QUrl& url)
{
    QStringList segments;
    // "/a%2Fb//c" gives "a/b" and "c".
    for (const QString& segment : url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts))
        segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    return segments;
}

} // namespace vorlen
