/*
 * Encrypts single values so that they can be opened again, and computes keyed digests for values
 * that are only compared. The constructor derives one subkey for each use from the device key; the
 * const methods then only read them, and the destructor wipes them. seal writes nonce, ciphertext
 * and tag in that order and open splits the box by the same lengths, so the two must change
 * together.
 */
#include "model/LocalRowSealing.h"

#include <sodium.h>

namespace vorlen {

namespace {

// Each context keeps its subkey apart from anything else the device key derives.
constexpr char boxContext[crypto_kdf_CONTEXTBYTES + 1] = "VlRowBox";
// Changing either context text changes the subkey derived from it, so boxes or digests made
// earlier no longer match.
constexpr char digestContext[crypto_kdf_CONTEXTBYTES + 1] = "VlRowDig";

QByteArray subkey(const QByteArray& localKey, const char* context, size_t length)
{
    QByteArray key(qsizetype(length), Qt::Uninitialized);
    // sodium_init returns 1 when the library is already set up, so only a negative result counts
    // as failure.
    if (localKey.size() != crypto_kdf_KEYBYTES || sodium_init() < 0) {
        // No key to derive from: nothing sealed under this one opens anywhere.
        randombytes_buf(key.data(), size_t(key.size()));
        return key;
    }
    // Both subkeys use number 1; the context alone keeps them apart.
    crypto_kdf_derive_from_key(reinterpret_cast<unsigned char*>(key.data()), length, 1, context,
        reinterpret_cast<const unsigned char*>(localKey.constData()));
    return key;
}

const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

} // namespace

LocalRowSealing::LocalRowSealing(const QByteArray& localKey)
    : m_boxKey(subkey(localKey, boxContext, crypto_aead_chacha20poly1305_ietf_KEYBYTES))
    , m_digestKey(subkey(localKey, digestContext, crypto_generichash_KEYBYTES))
{
}

LocalRowSealing::~LocalRowSealing()
{
    sodium_memzero(m_boxKey.data(), size_t(m_boxKey.size()));
    sodium_memzero(m_digestKey.data(), size_t(m_digestKey.size()));
}

QByteArray LocalRowSealing::seal(QByteArrayView plaintext, QByteArrayView context) const
{
    constexpr qsizetype nonceLength = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;
    QByteArray box(nonceLength + plaintext.size() + qsizetype(crypto_aead_chacha20poly1305_ietf_ABYTES), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    // A fresh nonce for each call makes equal plaintexts seal to different boxes, so boxes can't
    // be compared for equality; keyedDigest can.
    randombytes_buf(out, nonceLength);
    unsigned long long written = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(out + nonceLength, &written, bytes(plaintext), quint64(plaintext.size()),
        bytes(context), quint64(context.size()), nullptr, out, bytes(m_boxKey));
    box.resize(nonceLength + qsizetype(written));
    return box;
}

std::optional<QByteArray> LocalRowSealing::open(QByteArrayView box, QByteArrayView context) const
{
    constexpr qsizetype nonceLength = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;
    constexpr qsizetype tagLength = crypto_aead_chacha20poly1305_ietf_ABYTES;
    // Nonce and tag take 12 + 16 = 28 bytes: a 27-byte box is refused before the subtraction below
    // could go negative, and a 28-byte box holds an empty plaintext.
    if (box.size() < nonceLength + tagLength)
        return std::nullopt;
    QByteArray plaintext(box.size() - nonceLength - tagLength, Qt::Uninitialized);
    unsigned long long written = 0;
    // The tag covers the context too, so a box opened under another context fails just as an
    // altered one does.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plaintext.data()), &written, nullptr,
            bytes(box) + nonceLength, quint64(box.size() - nonceLength), bytes(context), quint64(context.size()), bytes(box),
            bytes(m_boxKey))
        != 0)
        return std::nullopt;
    plaintext.resize(qsizetype(written));
    return plaintext;
}

QByteArray LocalRowSealing::keyedDigest(QByteArrayView value) const
{
    QByteArray digest(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), size_t(digest.size()), bytes(value), quint64(value.size()),
        bytes(m_digestKey), size_t(m_digestKey.size()));
    return digest;
}

} // namespace vorlen
