/*
 * Keeps one program-wide table of services, replaceable as a whole, and matches hosts against
 * domains.
 */
#include "previews/LinkPreviewServices.h"

namespace vorlen {

namespace {

LinkPreviewServices& table()
{
    static LinkPreviewServices services;
    return services;
}

} // namespace

const LinkPreviewServices& LinkPreviewServices::current()
{
    return table();
}

void LinkPreviewServices::setCurrent(const LinkPreviewServices& services)
{
    table() = services;
}

bool LinkPreviewServices::isHostOrSubdomain(const QString& host, const QString& domain)
{
    // For "x.com", "m.x.com" passes and "abx.com" does not: a dot must precede the suffix. The
    // size test keeps that index from going negative.
    return host == domain || (host.size() > domain.size() && host.endsWith(domain) && host.at(host.size() - domain.size() - 1) == u'.');
}

} // namespace vorlen
