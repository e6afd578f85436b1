// Part of the module vorlen-network, and of the snapshot helper.
#include "previews/network/NetworkPolicy.h"

#include <QHostAddress>

#include <arpa/inet.h>

#include <array>

namespace vorlen {

namespace {

// One subnet: its first address, the number of leading bits that must match, and the words that
// end up in a refusal.
struct Range {
    const char* network;
    int prefix;
    const char* name;
};

// The special-purpose ranges of the IANA registries that are not globally
// reachable. Qt's own tests are no help here: in Qt 6.4 isGlobal() is true for
// private and shared addresses, and there is no private-use test at all.
constexpr std::array ipv4Ranges {
    Range { "0.0.0.0", 8, "this network" },
    Range { "10.0.0.0", 8, "private" },
    Range { "100.64.0.0", 10, "shared address space" },
    Range { "127.0.0.0", 8, "loopback" },
    Range { "169.254.0.0", 16, "link-local" },
    Range { "172.16.0.0", 12, "private" },
    Range { "192.0.0.0", 24, "protocol assignments" },
    Range { "192.0.2.0", 24, "documentation" },
    Range { "192.168.0.0", 16, "private" },
    Range { "198.18.0.0", 15, "benchmarking" },
    Range { "198.51.100.0", 24, "documentation" },
    Range { "203.0.113.0", 24, "documentation" },
    Range { "224.0.0.0", 4, "multicast" },
    Range { "240.0.0.0", 4, "reserved" },
};

// "::" and "::1" also lie inside the carrier range ::/96 below. specialRange asks this table
// first, so they are reported as unspecified and loopback and not as carried IPv4 addresses.
constexpr std::array ipv6Ranges {
    Range { "::", 128, "unspecified" },
    Range { "::1", 128, "loopback" },
    Range { "64:ff9b:1::", 48, "local-use translation" },
    Range { "100::", 64, "discard-only" },
    Range { "2001:db8::", 32, "documentation" },
    Range { "2001::", 23, "protocol assignments" },
    Range { "3fff::", 20, "documentation" },
    Range { "fc00::", 7, "unique-local" },
    Range { "fe80::", 10, "link-local" },
    Range { "fec0::", 10, "site-local" },
    Range { "ff00::", 8, "multicast" },
};

// IPv6 forms that carry an IPv4 address in their last 32 bits and reach it.
constexpr std::array ipv4Carriers {
    Range { "::ffff:0:0", 96, "IPv4-mapped" },
    Range { "::", 96, "IPv4-compatible" },
    Range { "64:ff9b::", 96, "translated" },
};

template <std::size_t N>
std::optional<QString> rangeOf(const QHostAddress& address, const std::array<Range, N>& ranges)
{
    for (const Range& range : ranges)
        if (address.isInSubnet(QHostAddress(QLatin1String(range.network)), range.prefix))
            return QString::fromLatin1(range.name);
    return std::nullopt;
}

// A filter ahead of inet_aton, which may accept text with something trailing after a blank.
// "0x7f.1" passes; "3d.cafe" passes too, but inet_aton then turns it down and it remains a name.
bool isNumericSpelling(const QString& host)
{
    if (host.isEmpty())
        return false;
    for (QChar c : host)
        if (!c.isDigit() && c != u'.' && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F') && c != u'x' && c != u'X')
            return false;
    return host.front().isDigit();
}

} // namespace

// Gives the name of the range an address falls in, or nothing when no table lists it. A null
// address counts as special, so it is never taken for a reachable one.
std::optional<QString> NetworkPolicy::specialRange(const QHostAddress& address)
{
    if (address.isNull())
        return QStringLiteral("no address");
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return rangeOf(address, ipv4Ranges);
    if (auto range = rangeOf(address, ipv6Ranges))
        return range;
    for (const Range& carrier : ipv4Carriers) {
        if (!address.isInSubnet(QHostAddress(QLatin1String(carrier.network)), carrier.prefix))
            continue;
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        const quint32 ipv4 = (quint32(bytes[12]) << 24) | (quint32(bytes[13]) << 16) | (quint32(bytes[14]) << 8) | quint32(bytes[15]);
        if (auto range = rangeOf(QHostAddress(ipv4), ipv4Ranges))
            return QString::fromLatin1(carrier.name) + u' ' + *range;
        return std::nullopt;
    }
    return std::nullopt;
}

// Nothing returned means that the host is a name and has to be looked up. Brackets and one
// trailing dot are dropped first, so "127.0.0.1." is still recognised as an address.
std::optional<QHostAddress> NetworkPolicy::literalAddress(const QString& host)
{
    QString text = host;
    if (text.startsWith(u'[') && text.endsWith(u']'))
        text = text.mid(1, text.size() - 2);
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty())
        return std::nullopt;
    QHostAddress address;
    if (address.setAddress(text))
        return address;
    // The resolver reads "2130706433", "0x7f.1" and "0177.0.0.1" as addresses.
    if (isNumericSpelling(text)) {
        // In "0x7f.1" the last part fills the remaining 24 bits, giving 127.0.0.1. inet_aton
        // answers in network byte order while QHostAddress takes host order, hence ntohl.
        in_addr parsed {};
        if (inet_aton(text.toLatin1().constData(), &parsed) != 0)
            return QHostAddress(ntohl(parsed.s_addr));
    }
    return std::nullopt;
}

// Exempts one address on one port; the same address on another port is still judged by its range.
void NetworkPolicy::allow(const QHostAddress& address, quint16 port)
{
    m_exemptions.append({ address.toString(), port });
}

bool NetworkPolicy::isAllowedAddress(const QHostAddress& address, quint16 port) const
{
    // The tolerant comparison lets an exemption for an IPv4 address also match its IPv4-mapped
    // IPv6 form.
    for (const Exemption& exemption : m_exemptions)
        if (exemption.port == port && QHostAddress(exemption.address).isEqual(address, QHostAddress::TolerantConversion))
            return true;
    return isGlobalAddress(address);
}

// Judges a single hop, so it must be asked again for each redirect target, as HttpEngine::get
// does. On needsLookup the caller has to resolve the host and pass the addresses, with the port
// given here, to judgeAddresses before connecting.
NetworkPolicy::Verdict NetworkPolicy::judgeURL(const QUrl& url, int redirectsFollowed) const
{
    const auto refused = [](QString reason) { return Verdict { Verdict::Kind::refused, std::move(reason), {}, 0 }; };
    if (!url.isValid())
        return refused(QStringLiteral("not a valid address"));
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return refused(QStringLiteral("scheme %1 is not http or https").arg(scheme));
    // The second test goes by the "@" itself, for user information that is present but empty.
    if (!url.userInfo().isEmpty() || url.authority().contains(u'@'))
        return refused(QStringLiteral("the address carries user information"));
    // The first request counts as 0, and a count equal to maximumRedirects still passes.
    if (redirectsFollowed > maximumRedirects)
        return refused(QStringLiteral("more than %1 redirects").arg(maximumRedirects));
    const QString host = url.host();
    if (host.isEmpty())
        return refused(QStringLiteral("no host"));
    // The scheme's default port is filled in because exemptions are compared by port number.
    const quint16 port = quint16(url.port(scheme == u"https" ? 443 : 80));
    if (const auto address = literalAddress(host)) {
        if (isAllowedAddress(*address, port))
            return Verdict { Verdict::Kind::allowed, {}, {}, port };
        return refused(QStringLiteral("%1 is %2").arg(address->toString(), specialRange(*address).value_or(QString())));
    }
    return Verdict { Verdict::Kind::needsLookup, {}, host, port };
}

// One address that is not allowed refuses the whole name, because HttpEngine::get may try every
// address in the list. An empty list, which lookUpHost gives on failure or timeout, is refused as
// well.
std::optional<QString> NetworkPolicy::judgeAddresses(const QList<QHostAddress>& addresses, quint16 port) const
{
    if (addresses.isEmpty())
        return QStringLiteral("the name has no address");
    for (const QHostAddress& address : addresses)
        if (!isAllowedAddress(address, port))
            return QStringLiteral("the name leads to %1, %2").arg(address.toString(), specialRange(address).value_or(QString()));
    return std::nullopt;
}

} // namespace vorlen
