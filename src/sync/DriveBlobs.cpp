/*
 * Computes the keyed names of payload blobs and the padding put around their contents. The key
 * from deriveBlobNamingKey goes into both digests that make joins into a name, while parse splits
 * a name without the key and so checks only its form. padBlob and unpadBlob agree through
 * paddedBlobLength: if its steps change, blobs whose length no longer fits them are refused.
 */
#include "sync/DriveBlobs.h"

#include "model/CloudSyncError.h"
#include "model/UserPreferences.h"
#include "platform/Sha256.h"

#include <bit>
#include <sodium.h>

namespace vorlen {

namespace {

// A keyed BLAKE2b of `message`, as many lower-case hexadecimal digits as the name part takes.
QString keyedDigestHex(const QByteArray& namingKey, const QByteArray& message)
{
    unsigned char digest[KeyedBlobName::digestHexLength / 2];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.constData()), quint64(message.size()),
        reinterpret_cast<const unsigned char*>(namingKey.constData()), size_t(namingKey.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

bool isLowerHex(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

} // namespace

QByteArray deriveBlobNamingKey(const QByteArray& syncKey)
{
    // sodium_init returns 1 when it has already run, so only a negative value is a failure.
    if (syncKey.size() != crypto_kdf_KEYBYTES || sodium_init() < 0)
        return {};
    QByteArray namingKey(crypto_generichash_KEYBYTES, Qt::Uninitialized);
    static const char context[crypto_kdf_CONTEXTBYTES + 1] = "VlnBlobN";
    crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(namingKey.data()), size_t(namingKey.size()), 1, context,
        reinterpret_cast<const unsigned char*>(syncKey.constData()));
    return namingKey;
}

QString KeyedBlobName::lookupKeyOf(const QByteArray& namingKey, const ClipPayloadRef& ref)
{
    // The leading word keeps this message apart from the one in contentPartOf under the same key.
    // Without the zero bytes, the name a1 with 2 bytes and the name a with 12 would give the same
    // message.
    QByteArray message = QByteArrayLiteral("payload");
    message.append('\0').append(ref.fileName.toUtf8()).append('\0').append(QByteArray::number(ref.byteCount));
    return keyedDigestHex(namingKey, message);
}

QString KeyedBlobName::contentPartOf(const QByteArray& namingKey, QByteArrayView plain)
{
    QByteArray message = QByteArrayLiteral("content");
    message.append('\0').append(sha256(plain));
    return keyedDigestHex(namingKey, message);
}

QString KeyedBlobName::make(const QByteArray& namingKey, const ClipPayloadRef& ref, QByteArrayView plain)
{
    return lookupKeyOf(namingKey, ref) + QLatin1Char('-') + contentPartOf(namingKey, plain) + QStringLiteral(".blob");
}

std::optional<KeyedBlobName> KeyedBlobName::parse(const QString& name)
{
    static const QString suffix = QStringLiteral(".blob");
    // The length test must come before at(): 32 digits, a hyphen, one more character and the five
    // of the suffix make 39 the shortest name.
    if (!name.endsWith(suffix) || name.size() < digestHexLength + 2 + suffix.size() || name.at(digestHexLength) != u'-')
        return std::nullopt;
    const QStringView lookup = QStringView(name).left(digestHexLength);
    if (!isLowerHex(lookup))
        return std::nullopt;
    return KeyedBlobName { lookup.toString(), QStringView(name).sliced(digestHexLength + 1).chopped(suffix.size()).toString() };
}

qint64 maximumBlobPayloadBytes()
{
    return UserPreferences::payloadLimitChoices().last();
}

qint64 paddedBlobLength(qint64 plainLength)
{
    // A payload of 5000 bytes needs 5001 with its marker; the next power of two is 8192, the step
    // 512 and the result 5120. An empty payload gives 256.
    const quint64 least = quint64(std::max<qint64>(plainLength, 0)) + 1;
    constexpr quint64 small = 4096;
    const quint64 step = least <= small ? 256 : std::bit_ceil(least) / 16;
    return qint64((least + step - 1) / step * step);
}

bool isPaddedBlobLength(qint64 length)
{
    // The longest payload a padded length can hold is one byte shorter. So 512 passes, as 511 pads
    // to 512, and 300 fails, as 299 pads to 512 too.
    return length >= 1 && paddedBlobLength(length - 1) == length;
}

QByteArray padBlob(const QByteArray& plain)
{
    QByteArray padded = plain;
    padded.append(char(0x80));
    padded.append(QByteArray(qsizetype(paddedBlobLength(plain.size())) - padded.size(), '\0'));
    return padded;
}

Expected<QByteArray> unpadBlob(QByteArray padded)
{
    qsizetype end = padded.size();
    // Zeros that end the payload itself survive, because the scan stops at the 0x80 that follows
    // them.
    while (end > 0 && padded.at(end - 1) == '\0')
        --end;
    if (end == 0 || padded.at(end - 1) != char(0x80) || paddedBlobLength(end - 1) != padded.size())
        return std::unexpected(CloudSyncError::invalidRecord());
    padded.truncate(end - 1);
    return padded;
}

} // namespace vorlen
