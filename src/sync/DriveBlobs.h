#pragma once

#include "model/ClipRepresentation.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace vorlen {

// The payload blobs of the "Payloads" folder as this version writes them.
//
// Whoever can list the folder must learn nothing of what a blob holds: a
// name that carried the payload's digest and byte count let anyone confirm
// a guess (a six-digit code falls to a million hashes). A blob is named
// L-M.blob: L a keyed digest of the payload's reference (vault file name and
// byte count), by which a machine that needs the payload finds it, and M a
// keyed digest of the SHA-256 of the plain payload, which a reader checks
// after opening it. Both are BLAKE2b keyed with a naming key derived from
// the synchronisable key, so machines that share that key compute the same
// names and nobody else can compute any. What is sealed is the payload
// padded to a size bucket, so the file's size does not give a short clip's
// length either.
//
// The landed form (DriveBlobName: digest of the file name, byte count,
// digest of the content, and the plain payload sealed unpadded) is still
// read, so that folders written by earlier versions keep working.
struct KeyedBlobName {
    static constexpr qsizetype digestHexLength = 32;

    QString lookupKey;
    QString contentPart;

    // L for a payload reference under one naming key.
    static QString lookupKeyOf(const QByteArray& namingKey, const ClipPayloadRef& ref);
    // M for the plain payload under one naming key.
    static QString contentPartOf(const QByteArray& namingKey, QByteArrayView plain);
    static QString make(const QByteArray& namingKey, const ClipPayloadRef& ref, QByteArrayView plain);
    // A name ending in ".blob" whose stem is L (32 lower-case hexadecimal
    // digits), "-", and a non-empty rest; the rest is compared with M when
    // the blob is read, so a conflict copy's longer name is tried and refused.
    static std::optional<KeyedBlobName> parse(const QString& name);
};

// The naming key of a synchronisable key (empty for a key of another length).
QByteArray deriveBlobNamingKey(const QByteArray& syncKey);

// The payloads a blob may carry: the largest that capture accepts. A
// reference naming more is refused before anything is read or allocated.
qint64 maximumBlobPayloadBytes();

// The padded length of a payload: at least one byte more than the payload,
// a multiple of 256 up to 4 KiB, above that a multiple of 1/16 of the power
// of two at or above it (so padding never adds more than an eighth).
qint64 paddedBlobLength(qint64 plainLength);
// Whether a length is the padded length of some payload: what a sealed
// file's size must be, less the sealing's overhead, before it is opened.
bool isPaddedBlobLength(qint64 length);
// The payload, then 0x80, then zeros up to the padded length.
QByteArray padBlob(const QByteArray& plain);
// Undoes padBlob; anything else (a length that is not the padded length of
// what it holds, a missing 0x80) fails.
Expected<QByteArray> unpadBlob(QByteArray padded);

} // namespace vorlen
