/*
 * Decides from the URL's text alone, without a name lookup, whether it points at this computer.
 */
#include "platform/NetworkAddress.h"

#include <QUrl>

#include <arpa/inet.h>

namespace vorlen {

bool isLoopbackURL(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    const QString host = url.host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    // QUrl has already written an address host in its one canonical form.
    const QByteArray text = host.toLatin1();
    in_addr ipv4 {};
    if (inet_pton(AF_INET, text.constData(), &ipv4) == 1)
        return (ntohl(ipv4.s_addr) >> 24) == 127;
    in6_addr ipv6 {};
    if (inet_pton(AF_INET6, text.constData(), &ipv6) != 1)
        return false;
    if (IN6_IS_ADDR_V4MAPPED(&ipv6))
        return ipv6.s6_addr[12] == 127;
    return IN6_IS_ADDR_LOOPBACK(&ipv6);
}

} // namespace vorlen
