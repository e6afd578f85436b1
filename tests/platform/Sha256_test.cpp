#include "platform/Sha256.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <random>

namespace vorlen::test {
namespace {

// The digest the whole program fingerprints with: the published vectors, and
// libsodium's answer at every length around the block and padding edges and
// for a large picture's worth of bytes.
TEST(Sha256Test, MatchesThePublishedVectorsAndLibsodiumAtEveryLength)
{
    EXPECT_EQ(sha256Hex(QByteArrayView("")), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(sha256Hex(QByteArrayView("abc")), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(sha256Hex(QByteArray(1000000, 'a')),
        QStringLiteral("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));

    ASSERT_GE(sodium_init(), 0);
    std::mt19937 random(66);
    QByteArray bytes;
    for (int length = 0; length <= 200; ++length) {
        bytes.resize(length);
        for (char& byte : bytes)
            byte = char(random());
        QByteArray expected(crypto_hash_sha256_BYTES, Qt::Uninitialized);
        crypto_hash_sha256(reinterpret_cast<unsigned char*>(expected.data()),
            reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long long>(bytes.size()));
        ASSERT_EQ(sha256(bytes), expected) << "at " << length << " bytes";
    }
    bytes.resize(3 * 1024 * 1024 + 77);
    for (char& byte : bytes)
        byte = char(random());
    QByteArray expected(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(expected.data()),
        reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<unsigned long long>(bytes.size()));
    EXPECT_EQ(sha256(bytes), expected);
}

} // namespace
} // namespace vorlen::test
