/*
 * Computes SHA-256 digests as raw bytes or hex text. On x86-64 the processor is asked once whether
 * it has the SHA instructions; if so, whole blocks are compressed straight from the input and a
 * padded copy of the tail follows. Otherwise libsodium does the hashing. Both routes give the same
 * digest, so callers cannot tell which one ran.
 */
#include "platform/Sha256.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vorlen {

namespace {

#if defined(__x86_64__)

constexpr std::array<std::uint32_t, 64> sha256RoundConstants {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// Whether the processor has the SHA extensions (and the SSE levels they come with).
bool hasShaInstructions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1))
        return false;
    // The SHA bit is in leaf 7, which a processor may lack; the call then returns 0.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return (b & bit_SHA) != 0;
}

// The compression of whole 64-byte blocks with the SHA extensions: a large
// copied picture is hashed in a tenth of the time of a portable routine.
__attribute__((target("sha,sse4.1,ssse3"))) void compressBlocks(std::uint32_t state[8], const unsigned char* data,
    std::size_t blocks)
{
    // Reverses the bytes in each 32-bit lane: SHA-256 reads its words big-endian, while the load
    // is little-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    // The round instruction wants the state as the halves ABEF and CDGH, not in array order. The
    // variable names list the lanes from highest to lowest.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i message[4];
        // Each pass does four rounds. The message array is a ring: the first four passes load the
        // block, and from pass 3 on the next slot is overwritten with the words the following pass
        // needs. At i = 3, message[0] becomes words 16 to 19.
        for (int i = 0; i < 16; ++i) {
            if (i < 4)
                message[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
            __m128i words = _mm_add_epi32(message[i & 3],
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(&sha256RoundConstants[std::size_t(4 * i)])));
            // Two rounds yield a new ABEF while the old ABEF becomes CDGH, so the result goes into
            // cdgh, and the second call below swaps the roles back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
            if (i >= 3 && i < 15) {
                const __m128i later = _mm_alignr_epi8(message[i & 3], message[(i + 3) & 3], 4);
                message[(i + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(message[(i + 1) & 3], later), message[i & 3]);
            }
            words = _mm_shuffle_epi32(words, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
            // Must come after the step above, which still needs this slot's unchanged words. It
            // begins the group three passes ahead; after pass 12 there is no such group.
            if (i >= 1 && i < 13)
                message[(i + 3) & 3] = _mm_sha256msg1_epu32(message[(i + 3) & 3], message[i & 3]);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

QByteArray sha256WithShaInstructions(QByteArrayView bytes)
{
    std::uint32_t state[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto length = std::size_t(bytes.size());
    compressBlocks(state, data, length / 64);
    // The tail, the 0x80 mark and the length in bits, big-endian, in one or two blocks.
    unsigned char last[128] = {};
    const std::size_t tail = length % 64;
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (tail > 0)
        std::memcpy(last, data + length - tail, tail);
    last[tail] = 0x80;
    // The mark and the 8 length bytes must fit behind the tail: 55 bytes fill one block exactly
    // (55 + 1 + 8 = 64), while 56 need a second.
    const std::size_t lastBlocks = tail < 56 ? 1 : 2;
    const std::uint64_t bits = std::uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i)
        last[lastBlocks * 64 - 1 - std::size_t(i)] = static_cast<unsigned char>(bits >> (8 * i));
    compressBlocks(state, last, lastBlocks);
    QByteArray digest(32, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = char(state[i] >> (24 - 8 * j));
    }
    return digest;
}

#endif

} // namespace

QByteArray sha256(QByteArrayView bytes)
{
#if defined(__x86_64__)
    static const bool withShaInstructions = hasShaInstructions();
    if (withShaInstructions)
        return sha256WithShaInstructions(bytes);
#endif
    // Being static, this runs sodium_init once, before the first hash on this route.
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
