#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vorlen {

// A payload file as it lies on disk: a marker, then the IETF
// ChaCha20-Poly1305 box of the payload (nonce, ciphertext, tag); once its
// clip is stored, the file is bound to it where it lies: the binding and its
// length follow the box, the tag covers them, and the marker says so. The
// file is written and bound in pieces, so a payload of many megabytes is
// never held sealed in memory.
class SealedPayloadFile {
public:
    // The nonce and the tag around a box's ciphertext.
    static constexpr qsizetype boxOverhead = 12 + 16;
    // The binding's length, after the binding.
    static constexpr qsizetype bindingLengthBytes = 2;

    // Where a bound file's box ends and its binding lies, read from the length
    // at its end; nothing when the bytes cannot be such a file.
    struct Trailer {
        qsizetype boxEnd = 0;
        qsizetype length = 0;
    };
    static std::optional<Trailer> trailerOf(QByteArrayView file);
    // Opens the box that runs from after the marker to `boxEnd` under `key`
    // and `binding`, leaving its plaintext as `bytes`. With `verifyFirst` the
    // bytes stay as they were when it does not open (the one-step open zeroes
    // them), so that another reading can be tried.
    static bool openInPlace(QByteArray& bytes, qsizetype boxEnd, QByteArrayView binding, const QByteArray& key, bool verifyFirst);

    // Seals `plaintext` under `localKey` into a new file at `path`, behind `marker`.
    static Expected<void> write(const QString& path, QByteArrayView marker, const QByteArray& localKey, const QByteArray& plaintext);
    // Binds the file at `filePath`, a box of `byteCount` bytes sealed under
    // `localKey`, to `binding`: true when it bound it now, false when there
    // was nothing to do (gone, bound to it already, another key's box);
    // damaged when it is not this payload. A file stopped between two steps
    // still opens: each step leaves a box that opens.
    static Expected<bool> bindInPlace(const QString& filePath, const QByteArray& localKey, const QByteArray& binding, qint64 byteCount,
        const QString& fileName);
};

} // namespace vorlen
