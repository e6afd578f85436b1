/*
 * The same prefix and value give the same name on each machine.
 */
#include "sync/CloudRecordName.h"

#include "platform/Sha256.h"

namespace vorlen {

QString prefixedSha256Name(const QString& prefix, const QString& value)
{
    return prefix + QLatin1Char('-') + sha256Hex(value.toUtf8());
}

} // namespace vorlen
