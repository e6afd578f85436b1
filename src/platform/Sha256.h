#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vorlen {

// The one SHA-256 of the program: 32 raw bytes.
QByteArray sha256(QByteArrayView bytes);
// 64 lower-case hexadecimal digits, high nibble first.
QString sha256Hex(QByteArrayView bytes);

} // namespace vorlen
