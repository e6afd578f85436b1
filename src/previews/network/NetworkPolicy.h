#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Only the module and the snapshot helper, which compile the judgements, see
// its definition: the program is built without Qt Network's headers.
class QHostAddress;

namespace vorlen {

// Decides, before any connection is made, whether a link-preview request may
// go out: a copied link, a redirect hop, an image named by a fetched page or a
// page's own subresource. Only http and https to globally reachable addresses
// pass, so nothing a stranger's page names can reach the user's own machine or
// network. Pure: the caller looks host names up and hands in the addresses.
//
// Its judgements need Qt Network: they are compiled into the module
// vorlen-network (previews/network) and into the snapshot helper, never into
// the program, which only holds a policy and hands it to the module.
class NetworkPolicy final {
public:
    static constexpr int maximumRedirects = 5;

    // One address and port that is reachable although it is not global: the
    // loopback servers of tests. The program itself never adds one.
    struct Exemption {
        // As QHostAddress writes it.
        QString address;
        quint16 port = 0;
        friend bool operator==(const Exemption&, const Exemption&) = default;
    };

    // What the checks that need no lookup say about a URL.
    struct Verdict {
        enum class Kind { allowed, refused, needsLookup };
        Kind kind = Kind::refused;
        QString reason;  // why it was refused
        QString host;    // the name to look up
        quint16 port = 0;
    };

    void allow(const QHostAddress& address, quint16 port);
    const QList<Exemption>& exemptions() const { return m_exemptions; }

    // `redirectsFollowed` is the number of hops that led to this URL; the
    // sixth hop of a chain is refused.
    Verdict judgeURL(const QUrl& url, int redirectsFollowed = 0) const;
    // The verdict on a looked-up name: refused without addresses, and unless
    // every address may be reached. Nothing when allowed, else the reason.
    std::optional<QString> judgeAddresses(const QList<QHostAddress>& addresses, quint16 port) const;
    bool isAllowedAddress(const QHostAddress& address, quint16 port) const;

    // Nothing for a globally reachable address, else the name of the special
    // range it lies in. IPv4-mapped, IPv4-compatible and NAT64 forms are
    // judged by the IPv4 address they carry.
    static std::optional<QString> specialRange(const QHostAddress& address);
    static bool isGlobalAddress(const QHostAddress& address) { return !specialRange(address); }
    // The address a URL host spells, in any form a resolver would take as an
    // address rather than a name (dotted, decimal, octal or hexadecimal parts,
    // a trailing dot, brackets, a zone); nothing for a name.
    static std::optional<QHostAddress> literalAddress(const QString& host);

private:
    QList<Exemption> m_exemptions;
};

} // namespace vorlen
