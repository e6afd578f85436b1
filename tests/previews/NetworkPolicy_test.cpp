#include "previews/network/NetworkPolicy.h"

#include <gtest/gtest.h>

using namespace vorlen;
using Kind = NetworkPolicy::Verdict::Kind;

namespace {

struct URLCase {
    const char* name;
    const char* url;
    Kind expected;
};

void PrintTo(const URLCase& c, std::ostream* os) { *os << c.name; }

class PolicyURLTest : public ::testing::TestWithParam<URLCase> { };

TEST_P(PolicyURLTest, JudgesBeforeAnyConnection)
{
    const URLCase& c = GetParam();
    const NetworkPolicy::Verdict verdict = NetworkPolicy().judgeURL(QUrl(QString::fromLatin1(c.url)));
    EXPECT_EQ(verdict.kind, c.expected) << c.url << " " << verdict.reason.toStdString();
    if (c.expected == Kind::refused) {
        EXPECT_FALSE(verdict.reason.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PolicyURLTest,
    ::testing::Values(
        // Schemes and the parts of the address besides the host.
        URLCase { "https_name", "https://example.com/a", Kind::needsLookup },
        URLCase { "upper_case_scheme", "HTTP://example.com/", Kind::needsLookup },
        URLCase { "ftp", "ftp://example.com/file", Kind::refused },
        URLCase { "file", "file:///etc/passwd", Kind::refused },
        URLCase { "javascript", "javascript:alert(1)", Kind::refused },
        URLCase { "data", "data:image/png;base64,AAAA", Kind::refused },
        URLCase { "user", "http://user@example.com/", Kind::refused },
        URLCase { "user_and_password", "https://user:secret@example.com/", Kind::refused },
        URLCase { "empty_user_info", "http://@example.com/", Kind::refused },
        URLCase { "no_host", "http:///path", Kind::refused },
        // Global literals go out without a lookup.
        URLCase { "global_ipv4", "http://8.8.8.8/", Kind::allowed },
        URLCase { "global_ipv6", "http://[2606:4700:4700::1111]/", Kind::allowed },
        URLCase { "next_to_private_172", "http://172.32.0.1/", Kind::allowed },
        URLCase { "next_to_shared", "http://100.128.0.1/", Kind::allowed },
        URLCase { "mapped_global", "http://[::ffff:8.8.8.8]/", Kind::allowed },
        // Every range that is not global.
        URLCase { "private_10", "http://10.1.2.3/", Kind::refused },
        URLCase { "private_172_low", "http://172.16.0.1/", Kind::refused },
        URLCase { "private_172_high", "http://172.31.255.255/", Kind::refused },
        URLCase { "private_192_168", "http://192.168.1.1:8080/", Kind::refused },
        URLCase { "shared_low", "http://100.64.0.1/", Kind::refused },
        URLCase { "shared_high", "http://100.127.255.254/", Kind::refused },
        URLCase { "loopback", "http://127.0.0.1/", Kind::refused },
        URLCase { "loopback_other", "http://127.0.0.2:9/", Kind::refused },
        URLCase { "link_local", "http://169.254.169.254/latest/meta-data/", Kind::refused },
        URLCase { "unspecified", "http://0.0.0.0/", Kind::refused },
        URLCase { "multicast", "http://224.0.0.251/", Kind::refused },
        URLCase { "broadcast", "http://255.255.255.255/", Kind::refused },
        URLCase { "documentation", "http://192.0.2.10/", Kind::refused },
        URLCase { "ipv6_loopback", "http://[::1]/", Kind::refused },
        URLCase { "ipv6_unspecified", "http://[::]/", Kind::refused },
        URLCase { "ipv6_link_local", "http://[fe80::1]/", Kind::refused },
        URLCase { "ipv6_link_local_zone", "http://[fe80::1%25eth0]/", Kind::refused },
        URLCase { "unique_local_fc", "http://[fc00::1]/", Kind::refused },
        URLCase { "unique_local_fd", "http://[fd12:3456::1]/", Kind::refused },
        URLCase { "ipv6_multicast", "http://[ff02::1]/", Kind::refused },
        URLCase { "ipv6_documentation", "http://[2001:db8::1]/", Kind::refused },
        // Mapped, embedded and numeric spellings of refused addresses.
        URLCase { "mapped_private", "http://[::ffff:10.0.0.1]/", Kind::refused },
        URLCase { "mapped_loopback_hex", "http://[::ffff:7f00:1]/", Kind::refused },
        URLCase { "compatible_private", "http://[::192.168.0.1]/", Kind::refused },
        URLCase { "translated_private", "http://[64:ff9b::c0a8:101]/", Kind::refused },
        URLCase { "decimal_loopback", "http://2130706433/", Kind::refused },
        URLCase { "hex_loopback", "http://0x7f.1/", Kind::refused },
        URLCase { "octal_loopback", "http://0177.0.0.1/", Kind::refused },
        URLCase { "short_private", "http://10.1/", Kind::refused },
        URLCase { "zero", "http://0/", Kind::refused },
        URLCase { "trailing_dot_loopback", "http://127.0.0.1./", Kind::refused },
        // A name is judged by what it resolves to, however local it looks.
        URLCase { "localhost_name", "http://localhost/", Kind::needsLookup }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(NetworkPolicy, NumericSpellingsAreTheAddressesAResolverWouldTake)
{
    const struct {
        const char* host;
        const char* address;
    } spellings[] = {
        { "2130706433", "127.0.0.1" },
        { "0x7f000001", "127.0.0.1" },
        { "0x7f.1", "127.0.0.1" },
        { "017700000001", "127.0.0.1" },
        { "10.1", "10.0.0.1" },
        { "192.168.257", "192.168.1.1" },
        { "[::ffff:10.0.0.1]", "::ffff:10.0.0.1" },
        { "8.8.8.8.", "8.8.8.8" },
    };
    for (const auto& spelling : spellings) {
        const auto address = NetworkPolicy::literalAddress(QString::fromLatin1(spelling.host));
        ASSERT_TRUE(address) << spelling.host;
        EXPECT_EQ(*address, QHostAddress(QString::fromLatin1(spelling.address))) << spelling.host;
    }
    for (const char* name : { "example.com", "1e100.net", "deadbeef", "0x7f.example", "" })
        EXPECT_FALSE(NetworkPolicy::literalAddress(QString::fromLatin1(name))) << name;
}

TEST(NetworkPolicy, TheSixthRedirectIsRefused)
{
    const NetworkPolicy policy;
    const QUrl url(QStringLiteral("https://example.com/next"));
    EXPECT_EQ(policy.judgeURL(url, 0).kind, Kind::needsLookup);
    EXPECT_EQ(policy.judgeURL(url, NetworkPolicy::maximumRedirects).kind, Kind::needsLookup);
    EXPECT_EQ(policy.judgeURL(url, NetworkPolicy::maximumRedirects + 1).kind, Kind::refused);
    // A hop that turns to a refused address is refused whatever its place in the chain.
    EXPECT_EQ(policy.judgeURL(QUrl(QStringLiteral("http://192.168.0.1/")), 1).kind, Kind::refused);
}

TEST(NetworkPolicy, ResolvedNamesPassOnlyWhenEveryAddressIsGlobal)
{
    const NetworkPolicy policy;
    const QHostAddress global(QStringLiteral("93.184.216.34"));
    const QHostAddress globalV6(QStringLiteral("2606:2800:220:1::1"));
    EXPECT_FALSE(policy.judgeAddresses({ global, globalV6 }, 443));
    EXPECT_TRUE(policy.judgeAddresses({}, 443)) << "a name without addresses";
    EXPECT_TRUE(policy.judgeAddresses({ global, QHostAddress(QStringLiteral("10.0.0.7")) }, 443));
    EXPECT_TRUE(policy.judgeAddresses({ QHostAddress(QStringLiteral("::ffff:192.168.0.1")) }, 80));
    EXPECT_TRUE(policy.judgeAddresses({ QHostAddress(QStringLiteral("fe80::1")), global }, 80));
}

TEST(NetworkPolicy, AnExemptionIsOneAddressOnOnePort)
{
    NetworkPolicy policy;
    policy.allow(QHostAddress(QStringLiteral("127.0.0.3")), 8123);
    EXPECT_EQ(policy.judgeURL(QUrl(QStringLiteral("http://127.0.0.3:8123/page"))).kind, Kind::allowed);
    EXPECT_EQ(policy.judgeURL(QUrl(QStringLiteral("http://[::ffff:127.0.0.3]:8123/"))).kind, Kind::allowed);
    EXPECT_EQ(policy.judgeURL(QUrl(QStringLiteral("http://127.0.0.3:8124/"))).kind, Kind::refused);
    EXPECT_EQ(policy.judgeURL(QUrl(QStringLiteral("http://127.0.0.2:8123/"))).kind, Kind::refused);
    EXPECT_EQ(policy.judgeURL(QUrl(QStringLiteral("https://127.0.0.3/"))).kind, Kind::refused);
    EXPECT_FALSE(policy.judgeAddresses({ QHostAddress(QStringLiteral("127.0.0.3")) }, 8123));
    EXPECT_TRUE(policy.judgeAddresses({ QHostAddress(QStringLiteral("127.0.0.3")) }, 80));
}
