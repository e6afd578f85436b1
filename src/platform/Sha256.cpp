#include "platform/Sha256.h"

#include <sodium.h>

namespace vorlen {

QByteArray sha256(QByteArrayView bytes)
{
    // libsodium's SHA-256 takes little more than half the time of the
    // toolkit's, which counts when a copy of a large picture is fingerprinted.
    [[maybe_unused]] static const bool ready = sodium_init() >= 0;
    QByteArray digest(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long long>(bytes.size()));
    return digest;
}

QString sha256Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(sha256(bytes).toHex());
}

} // namespace vorlen
