#include "model/SealedPayloadFile.h"

#include "model/PayloadVault.h"
#include "model/PayloadVaultError.h"
#include "platform/AppPaths.h"

#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QtEndian>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlen {

namespace {


std::unexpected<Error> writeFailed(const QString& message)
{
    return std::unexpected(Error { QStringLiteral("FileSystem"), QStringLiteral("writeFailed"), message });
}

} // namespace

namespace {

// A multiple of the cipher's 64-byte block, so that each piece continues the
// key stream where the last one stopped; small enough to stay in cache while
// it is encrypted, authenticated and written.
constexpr qsizetype sealingPieceLength = 64 * 1024;
// Writeback is started this often, so the disk works while the rest is sealed
// and the commit's sync waits only for the tail.
constexpr qint64 writebackStride = 1024 * 1024;

void authenticatePadding(crypto_onetimeauth_poly1305_state& state, qint64 length)
{
    static const unsigned char zeros[16] {};
    if (const qint64 padding = (16 - (length & 15)) & 15)
        crypto_onetimeauth_poly1305_update(&state, zeros, static_cast<unsigned long long>(padding));
}

void appendLittleEndian64(unsigned char* out, quint64 value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

// The same bytes as a marker before a one-shot box of the plaintext, made in pieces that go
// to the file as they are sealed: a large payload then needs no sealed copy
// in memory, and encryption overlaps the copy into the page cache and the
// disk's writeback. The pieces are the IETF ChaCha20-Poly1305 construction
// (RFC 8439) that the one-shot call makes, so either side opens the other's files.
Expected<void> SealedPayloadFile::write(const QString& path, QByteArrayView marker, const QByteArray& localKey, const QByteArray& plaintext)
{
    const auto failed = [](const QSaveFile& file) {
        return writeFailed(QStringLiteral("The payload file could not be written: ") + file.errorString());
    };
    Q_ASSERT(localKey.size() == PayloadVault::keyLength);
    const auto* key = reinterpret_cast<const unsigned char*>(localKey.constData());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(file);
    file.setPermissions(ownerOnlyFile);
    const auto put = [&](const void* bytes, qint64 length) {
        return file.write(static_cast<const char*>(bytes), length) == length;
    };

    unsigned char head[PayloadVault::markerLength + PayloadVault::nonceLength];
    Q_ASSERT(marker.size() == PayloadVault::markerLength);
    std::memcpy(head, marker.data(), PayloadVault::markerLength);
    unsigned char* nonce = head + PayloadVault::markerLength;
    randombytes_buf(nonce, PayloadVault::nonceLength);

    unsigned char block0[64] {};
    crypto_stream_chacha20_ietf(block0, sizeof block0, nonce, key);
    crypto_onetimeauth_poly1305_state mac;
    crypto_onetimeauth_poly1305_init(&mac, block0);
    sodium_memzero(block0, sizeof block0);

    bool written = put(head, sizeof head);
    const int descriptor = file.handle();
    const auto piece = std::make_unique_for_overwrite<unsigned char[]>(sealingPieceLength);
    const auto* source = reinterpret_cast<const unsigned char*>(plaintext.constData());
    const qint64 length = plaintext.size();
    qint64 startedWriteback = 0;
    for (qint64 offset = 0; written && offset < length; offset += sealingPieceLength) {
        const qint64 pieceLength = std::min<qint64>(sealingPieceLength, length - offset);
        crypto_stream_chacha20_ietf_xor_ic(piece.get(), source + offset, static_cast<unsigned long long>(pieceLength), nonce,
            static_cast<uint32_t>(1 + offset / 64), key);
        crypto_onetimeauth_poly1305_update(&mac, piece.get(), static_cast<unsigned long long>(pieceLength));
        written = put(piece.get(), pieceLength);
        const qint64 end = qint64(sizeof head) + offset + pieceLength;
        if (written && descriptor >= 0 && end - startedWriteback >= writebackStride) {
            (void)::sync_file_range(descriptor, startedWriteback, end - startedWriteback, SYNC_FILE_RANGE_WRITE);
            startedWriteback = end;
        }
    }
    authenticatePadding(mac, length);
    unsigned char lengths[16];
    appendLittleEndian64(lengths, 0);
    appendLittleEndian64(lengths + 8, quint64(length));
    crypto_onetimeauth_poly1305_update(&mac, lengths, sizeof lengths);
    unsigned char tag[PayloadVault::tagLength];
    crypto_onetimeauth_poly1305_final(&mac, tag);
    written = written && put(tag, sizeof tag);
    if (!written) {
        file.cancelWriting();
        return failed(file);
    }
    if (!file.commit())
        return failed(file);
    return {};
}

namespace {

// The tag of an unbound box and of the same box bound to `binding`, over
// the ciphertext read from `descriptor` between `from` and `to`: one pass
// over the file, which stays as it is.
std::optional<std::pair<std::array<unsigned char, 16>, std::array<unsigned char, 16>>> boxTags(int descriptor, qint64 from, qint64 to,
    const unsigned char* nonce, const QByteArray& key, const QByteArray& binding)
{
    unsigned char block0[64] {};
    crypto_stream_chacha20_ietf(block0, sizeof block0, nonce, reinterpret_cast<const unsigned char*>(key.constData()));
    crypto_onetimeauth_poly1305_state unbound;
    crypto_onetimeauth_poly1305_state bound;
    crypto_onetimeauth_poly1305_init(&unbound, block0);
    crypto_onetimeauth_poly1305_init(&bound, block0);
    sodium_memzero(block0, sizeof block0);
    crypto_onetimeauth_poly1305_update(&bound, reinterpret_cast<const unsigned char*>(binding.constData()),
        static_cast<unsigned long long>(binding.size()));
    authenticatePadding(bound, binding.size());
    const auto piece = std::make_unique_for_overwrite<unsigned char[]>(sealingPieceLength);
    for (qint64 offset = from; offset < to;) {
        const ssize_t read = ::pread(descriptor, piece.get(), size_t(std::min<qint64>(sealingPieceLength, to - offset)), off_t(offset));
        if (read <= 0)
            return std::nullopt;
        crypto_onetimeauth_poly1305_update(&unbound, piece.get(), static_cast<unsigned long long>(read));
        crypto_onetimeauth_poly1305_update(&bound, piece.get(), static_cast<unsigned long long>(read));
        offset += read;
    }
    const qint64 length = to - from;
    authenticatePadding(unbound, length);
    authenticatePadding(bound, length);
    unsigned char lengths[16];
    appendLittleEndian64(lengths, 0);
    appendLittleEndian64(lengths + 8, quint64(length));
    crypto_onetimeauth_poly1305_update(&unbound, lengths, sizeof lengths);
    appendLittleEndian64(lengths, quint64(binding.size()));
    crypto_onetimeauth_poly1305_update(&bound, lengths, sizeof lengths);
    std::pair<std::array<unsigned char, 16>, std::array<unsigned char, 16>> tags;
    crypto_onetimeauth_poly1305_final(&unbound, tags.first.data());
    crypto_onetimeauth_poly1305_final(&bound, tags.second.data());
    return tags;
}

bool writeAt(int descriptor, const void* bytes, qint64 length, qint64 offset)
{
    return ::pwrite(descriptor, bytes, size_t(length), off_t(offset)) == length && ::fdatasync(descriptor) == 0;
}

} // namespace

Expected<bool> SealedPayloadFile::bindInPlace(const QString& filePath, const QByteArray& localKey, const QByteArray& binding,
    qint64 byteCount, const QString& fileName)
{
    const auto damaged = [&] { return std::unexpected(PayloadVaultError::payloadDamaged(fileName)); };
    // A file is bound where it lies: its binding goes after it, then the tag
    // that covers the binding over the old one, then the marker. A file
    // stopped between two steps still opens (openLocalFileInPlace tries each).
    const QByteArray path = QFile::encodeName(filePath);
    const int descriptor = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return errno == ENOENT ? Expected<bool>(false) : damaged();
    const auto closing = qScopeGuard([descriptor] { ::close(descriptor); });
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return damaged();
    unsigned char head[PayloadVault::markerLength + PayloadVault::nonceLength];
    if (::pread(descriptor, head, sizeof head, 0) != qint64(sizeof head))
        return damaged();
    if (std::memcmp(head, PayloadVault::boundFileMagic().constData(), PayloadVault::markerLength) == 0) {
        // Bound already: to this clip, form and name, or it is not this payload.
        QByteArray bound(binding.size() + bindingLengthBytes, Qt::Uninitialized);
        const qint64 at = qint64(status.st_size) - bound.size();
        if (at < qint64(sizeof head) || ::pread(descriptor, bound.data(), size_t(bound.size()), off_t(at)) != bound.size()
            || !bound.startsWith(binding) || qFromLittleEndian<quint16>(bound.constData() + binding.size()) != binding.size())
            return damaged();
        return false;
    }
    // A box of another key (an earlier build's) would have to be sealed anew:
    // it stays as it is, and opens as before.
    if (std::memcmp(head, PayloadVault::localFileMagic().constData(), PayloadVault::markerLength) != 0)
        return false;
    const qint64 size = status.st_size;
    const qint64 unboundSize = byteCount + PayloadVault::markerLength + boxOverhead;
    const qint64 trailerSize = binding.size() + bindingLengthBytes;
    if (size != unboundSize && size != unboundSize + trailerSize)
        return damaged();
    QByteArray trailer(trailerSize, Qt::Uninitialized);
    trailer.replace(0, binding.size(), binding);
    qToLittleEndian(quint16(binding.size()), trailer.data() + binding.size());
    if (size != unboundSize) {
        // Stopped after its binding was written: it must be this one.
        QByteArray written(trailerSize, Qt::Uninitialized);
        if (::pread(descriptor, written.data(), size_t(trailerSize), off_t(unboundSize)) != trailerSize || written != trailer)
            return damaged();
    }
    const auto tags = boxTags(descriptor, sizeof head, unboundSize - PayloadVault::tagLength, head + PayloadVault::markerLength, localKey, binding);
    unsigned char stored[PayloadVault::tagLength];
    if (!tags || ::pread(descriptor, stored, PayloadVault::tagLength, off_t(unboundSize - PayloadVault::tagLength)) != PayloadVault::tagLength)
        return damaged();
    const bool unbound = sodium_memcmp(stored, tags->first.data(), PayloadVault::tagLength) == 0;
    // A box that does not open with this key (another key's, or altered) is
    // left as it is: reading it tells which.
    if (!unbound && size == unboundSize)
        return false;
    if (!unbound && sodium_memcmp(stored, tags->second.data(), PayloadVault::tagLength) != 0)
        return damaged();
    const auto failed = [] {
        return writeFailed(QStringLiteral("The payload file could not be bound to its clip."));
    };
    if (size == unboundSize && !writeAt(descriptor, trailer.constData(), trailerSize, unboundSize))
        return failed();
    if (unbound && !writeAt(descriptor, tags->second.data(), PayloadVault::tagLength, unboundSize - PayloadVault::tagLength))
        return failed();
    if (!writeAt(descriptor, PayloadVault::boundFileMagic().constData(), PayloadVault::markerLength, 0))
        return failed();
    return true;
}

std::optional<SealedPayloadFile::Trailer> SealedPayloadFile::trailerOf(QByteArrayView file)
{
    if (file.size() < PayloadVault::markerLength + boxOverhead + bindingLengthBytes)
        return std::nullopt;
    const qsizetype length = qFromLittleEndian<quint16>(file.data() + file.size() - bindingLengthBytes);
    const qsizetype boxEnd = file.size() - bindingLengthBytes - length;
    if (length < 16 || boxEnd - PayloadVault::markerLength < boxOverhead)
        return std::nullopt;
    return Trailer { boxEnd, length };
}

bool SealedPayloadFile::openInPlace(QByteArray& bytes, qsizetype boxEnd, QByteArrayView binding, const QByteArray& key, bool verifyFirst)
{
    auto* nonce = reinterpret_cast<unsigned char*>(bytes.data() + PayloadVault::markerLength);
    unsigned char* cipher = nonce + PayloadVault::nonceLength;
    const qsizetype cipherLength = boxEnd - PayloadVault::markerLength - boxOverhead;
    const unsigned char* tag = cipher + cipherLength;
    const auto* associated = reinterpret_cast<const unsigned char*>(binding.data());
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    if (verifyFirst
        && crypto_aead_chacha20poly1305_ietf_decrypt_detached(nullptr, nullptr, cipher, static_cast<unsigned long long>(cipherLength),
               tag, associated, static_cast<unsigned long long>(binding.size()), nonce, keyBytes)
            != 0)
        return false;
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(cipher, nullptr, cipher, static_cast<unsigned long long>(cipherLength), tag,
            associated, static_cast<unsigned long long>(binding.size()), nonce, keyBytes)
        != 0)
        return false;
    bytes.remove(0, PayloadVault::markerLength + PayloadVault::nonceLength);
    bytes.truncate(cipherLength);
    return true;
}

} // namespace vorlen
