/*
 * Passes each request to an engine that the network module makes on the first get() and that later
 * calls on the same client reuse; when none can be made, the task ends in an error.
 */
#include "previews/HttpClient.h"

#include "platform/HttpExchange.h"
#include "platform/LateLibrary.h"

namespace vorlen {

namespace {

QCoro::Task<Expected<HttpResponse>> withoutNetwork()
{
    co_return makeError(HttpClient::errorDomain, HttpClient::unreachable, QStringLiteral("the network module is missing"));
}

} // namespace

HttpClient::HttpClient(NetworkPolicy policy)
    : m_policy(std::move(policy))
{
}

HttpClient::~HttpClient() = default;

QCoro::Task<Expected<HttpResponse>> HttpClient::get(HttpRequest request)
{
    if (!m_engine) {
        using Make = Engine*(const NetworkPolicy&, const Resolver&);
        // Looked up once per process: if the entry is null it stays null, and later calls fail as
        // unreachable without another search.
        static Make* const make = networkModule().entry<Make>("vorlenMakeHttpEngine");
        if (make)
            m_engine.reset(make(m_policy, m_resolver));
    }
    if (!m_engine)
        return withoutNetwork();
    return m_engine->get(std::move(request));
}

} // namespace vorlen
