#include "ui/look/NumberFormat.h"

#include <QLocale>

namespace vorlen {

QString formattedCount(qint64 count)
{
    return QLocale().toString(count);
}

QString countedNoun(qint64 count, const QString& singular, const QString& plural)
{
    return formattedCount(count) + u' ' + (count == 1 ? singular : plural);
}

} // namespace vorlen
