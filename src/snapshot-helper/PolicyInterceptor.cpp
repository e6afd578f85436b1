/*
 * Judges the engine's requests by URL before they are sent, and blocks those the policy refuses.
 * interceptRequest lets the schemes that need no network through and asks refusal about the rest;
 * a reason in return means block, none means the request goes on.
 */
#include "PolicyInterceptor.h"

#include <QLoggingCategory>

namespace vorlen {

Q_LOGGING_CATEGORY(lcSnapshotHelper, "vorlen.snapshotHelper", QtInfoMsg)

void reportRefusal(const QString& target, const QString& reason)
{
    qCDebug(lcSnapshotHelper).noquote() << "refused" << target << "-" << reason;
}

PolicyInterceptor::PolicyInterceptor(NetworkPolicy policy, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_policy(std::move(policy))
{
}

void PolicyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme == u"data" || scheme == u"blob" || scheme == u"about")
        return;
    if (const auto reason = refusal(url)) {
        // The query is left out of the report, as it can carry private values.
        reportRefusal(url.toString(QUrl::RemoveQuery), *reason);
        info.block(true);
        return;
    }
    // For the page itself HTML is preferred; anything else is accepted at the lower weight of 0.8.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        info.setHttpHeader("Accept", "text/html,*/*;q=0.8");
}

std::optional<QString> PolicyInterceptor::refusal(const QUrl& url)
{
    // Only this copy gets the swapped scheme; the request keeps its own URL.
    QUrl judged = url;
    // A web socket handshake goes to the same host and port as its HTTP twin.
    const QString scheme = url.scheme().toLower();
    if (scheme == u"ws")
        judged.setScheme(QStringLiteral("http"));
    else if (scheme == u"wss")
        judged.setScheme(QStringLiteral("https"));
    const NetworkPolicy::Verdict verdict = m_policy.judgeURL(judged);
    switch (verdict.kind) {
    case NetworkPolicy::Verdict::Kind::allowed:
        return std::nullopt;
    case NetworkPolicy::Verdict::Kind::refused:
        return verdict.reason;
    case NetworkPolicy::Verdict::Kind::needsLookup:
        // Names are looked up and judged by the proxy, which connects to what it judged.
        return std::nullopt;
    }
    // Reached only by a verdict outside the three kinds, which is thereby blocked.
    return QStringLiteral("unknown verdict");
}

} // namespace vorlen
