/*
 * Cuts and filters a raw application id.
 */
#include "platform/wayland/WaylandWindowList.h"

#include <QByteArray>

namespace vorlen {

QString WaylandWindowList::boundedAppId(const char* text)
{
    if (!text)
        return {};
    // At most 4 * 255 = 1020 bytes are read; a character cut there decodes to U+FFFD, which the
    // next line removes.
    QString id = QString::fromUtf8(text, qsizetype(qstrnlen(text, 4 * maximumAppIdLength)));
    id.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c == QChar::ReplacementCharacter; });
    id = id.trimmed().left(maximumAppIdLength);
    return id;
}

} // namespace vorlen
