#pragma once

#include "platform/persistence/RowSealing.h"

#include <QByteArray>

namespace vorlen {

// Seals database fields under subkeys of the device-only key, which never
// leaves this computer: ChaCha20-Poly1305 (IETF, a random 12-byte nonce
// first, the 16-byte tag last) with the field's place as associated data,
// and BLAKE2b-256 for the keyed digests. Either subkey is derived once.
class LocalRowSealing final : public RowSealing {
public:
    explicit LocalRowSealing(const QByteArray& localKey);
    ~LocalRowSealing() override;

    QByteArray seal(QByteArrayView plaintext, QByteArrayView context) const override;
    std::optional<QByteArray> open(QByteArrayView box, QByteArrayView context) const override;
    QByteArray keyedDigest(QByteArrayView value) const override;

private:
    QByteArray m_boxKey;
    QByteArray m_digestKey;
};

} // namespace vorlen
