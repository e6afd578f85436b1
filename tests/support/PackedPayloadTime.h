#pragma once

#include <QDateTime>
#include <QString>

namespace vorlen::test {

// Sets when a packed payload was last written, as a file's time is set with
// setFileTime, so a test can let a day pass for it. False when the pack does
// not hold that name.
bool setPackedPayloadTime(const QString& packPath, const QString& name, const QDateTime& modified);

} // namespace vorlen::test
