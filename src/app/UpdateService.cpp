/*
 * Looks at a release feed over HTTP and reports whether it names a newer version than the running
 * one. Checks from the user, the constructor and the schedule meet in startCheck, which lets one
 * run at a time; runCheck waits for the reply and finishCheck turns it into an outcome, using
 * parseFeed and compareVersions for a good one. m_runningCheck marks the check under way. The
 * configuration and m_updaterLastCheckDate hold the working values, and refreshState copies them
 * to the members the getters read.
 */
#include "app/UpdateService.h"

#include "platform/HttpExchange.h"
#include "platform/Log.h"
#include "platform/NetworkAddress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace vorlen {

namespace {

// A release feed is a few hundred bytes; anything far larger is not one.
constexpr qint64 maximumFeedBytes = 64 * 1024;
constexpr int feedTimeoutMilliseconds = 30'000;

// Splits "v1.10.2" into 1, 10 and 2. A lone "v", an empty part as in "1..2" and a letter or sign
// as in "1.2-beta" make the whole text invalid.
std::optional<QList<qulonglong>> versionParts(QString text)
{
    text = text.trimmed();
    if (text.startsWith(u'v') || text.startsWith(u'V'))
        text.remove(0, 1);
    if (text.isEmpty())
        return std::nullopt;
    QList<qulonglong> parts;
    for (const QString& part : text.split(u'.')) {
        // At most nine digits keep the number far inside qulonglong, so the conversion below
        // cannot overflow.
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        parts.append(part.toULongLong());
    }
    return parts;
}

UpdateCheckOutcome failure(const QString& currentVersion, const QString& message)
{
    UpdateCheckOutcome outcome;
    outcome.kind = UpdateCheckOutcome::Kind::failed;
    outcome.currentVersion = currentVersion;
    outcome.errorMessage = message;
    return outcome;
}

} // namespace

UpdateService::UpdateService(UpdateConfiguration configuration, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_clock(clock)
{
    if (!m_configuration.feedURL.isEmpty() && !isAcceptableAddress(m_configuration.feedURL))
        qCWarning(lcApp) << "Update checks are off: the feed address must be an https:// address";
    m_updaterLastCheckDate = m_configuration.lastUpdateCheckDate;

    m_lastUpdateCheckDate = std::nullopt;
    m_automaticallyChecksForUpdates = m_configuration.automaticallyChecksForUpdates;
    m_canCheckForUpdates = updaterCanCheck();
    m_lastUpdateCheckDate = m_updaterLastCheckDate;
    if (m_automaticallyChecksForUpdates) {
        checkForUpdatesInBackground();
        scheduleAutomaticCheck();
    }
}

UpdateService::~UpdateService()
{
    // Asks the exchange to stop; should runCheck still resume, it finds its QPointer empty and
    // leaves the service alone.
    if (m_runningCheck)
        m_runningCheck->cancel();
}

bool UpdateService::updaterCanCheck() const
{
    // A feed that is set but cannot be used still offers the check: asking
    // says what is wrong with it, where a greyed-out item would say nothing.
    return !m_configuration.feedURL.isEmpty() && !m_runningCheck;
}

void UpdateService::refreshState()
{
    m_automaticallyChecksForUpdates = m_configuration.automaticallyChecksForUpdates;
    m_canCheckForUpdates = updaterCanCheck();
    m_lastUpdateCheckDate = m_updaterLastCheckDate;
    emit stateChanged();
}

void UpdateService::checkForUpdates()
{
    startCheck(true);
}

void UpdateService::checkForUpdatesInBackground()
{
    startCheck(false);
}

void UpdateService::scheduleAutomaticCheck()
{
    if (!isAcceptableAddress(m_configuration.feedURL))
        return;
    // Each run sets up the next, so the checks repeat for as long as the feed address is
    // acceptable.
    m_automaticCheckTask = m_clock.schedule(m_configuration.automaticCheckInterval, [this] {
        checkForUpdatesInBackground();
        scheduleAutomaticCheck();
    });
}

void UpdateService::startCheck(bool userInitiated)
{
    if (!updaterCanCheck() || !isAcceptableAddress(m_configuration.feedURL)) {
        // Only a user's request gets an answer here, and one made while a check is running is
        // dropped without a message.
        if (userInitiated && !m_runningCheck && m_presenter)
            m_presenter(failure(m_configuration.currentVersion, m_configuration.feedURL.isEmpty()
                    ? tr("No update feed is configured.")
                    : tr("The update feed must be an https:// address (or one on this computer): %1")
                          .arg(m_configuration.feedURL.toDisplayString())));
        return;
    }
    // Set before runCheck starts, because finishCheck clears it: set afterwards, it would stay
    // standing if the reply came without a wait.
    m_runningCheck = Cancellation();
    runCheck(*m_runningCheck, userInitiated);
}

QCoro::Task<> UpdateService::runCheck(Cancellation cancellation, bool userInitiated)
{
    // The service may be destroyed while the coroutine waits, so this is tested after the wait,
    // before the service is used again.
    QPointer<UpdateService> self(this);
    HttpExchangeRequest request;
    request.url = m_configuration.feedURL;
    request.transferTimeout = std::chrono::milliseconds(feedTimeoutMilliseconds);
    // Never follow a redirect from https to plain http.
    request.followsRedirects = true;
    request.maximumBytes = maximumFeedBytes;
    request.headers = { { "User-Agent", QStringLiteral("Vorlen/%1").arg(m_configuration.currentVersion).toUtf8() } };
    const HttpExchangeReply reply = co_await exchangeHttp(std::move(request), std::move(cancellation));
    if (self)
        finishCheck(reply, userInitiated);
}

void UpdateService::finishCheck(const HttpExchangeReply& reply, bool userInitiated)
{
    // Cleared first, since refreshState below works out from it whether a new check may start.
    m_runningCheck.reset();

    UpdateCheckOutcome outcome;
    const int status = reply.statusCode;
    // The order picks the message: a reply with status 404 is reported by its status even if the
    // exchange also counts it as a failure, while status 0, no HTTP answer, goes on to the failure
    // test.
    if (reply.failure == HttpExchangeReply::Failure::tooLarge || reply.body.size() > maximumFeedBytes) {
        outcome = failure(m_configuration.currentVersion, tr("The update feed is too large."));
    } else if (status != 0 && status != 200) {
        outcome = failure(m_configuration.currentVersion, tr("The update server answered with status %1.").arg(status));
    } else if (reply.failure != HttpExchangeReply::Failure::none) {
        outcome = failure(m_configuration.currentVersion, tr("The update server could not be reached: %1").arg(reply.errorString));
    } else {
        outcome = parseFeed(reply.body, m_configuration.currentVersion);
    }
    outcome.userInitiated = userInitiated;

    // A failed check leaves the stored date alone, so the date shown is that of the last check
    // with a usable answer.
    if (outcome.kind != UpdateCheckOutcome::Kind::failed) {
        m_updaterLastCheckDate = m_clock.now();
        if (m_configuration.storeLastUpdateCheckDate)
            m_configuration.storeLastUpdateCheckDate(*m_updaterLastCheckDate);
    } else {
        qCWarning(lcApp) << "Update check failed:" << outcome.errorMessage;
    }
    // The menu item was greyed out while the check ran; it must come back.
    refreshState();
    emit checkFinished(outcome);
    if (m_presenter && (userInitiated || outcome.kind == UpdateCheckOutcome::Kind::updateAvailable))
        m_presenter(outcome);
}

std::optional<int> UpdateService::compareVersions(const QString& left, const QString& right)
{
    auto a = versionParts(left);
    auto b = versionParts(right);
    if (!a || !b)
        return std::nullopt;
    // Missing parts count as zero: "1.9" equals "1.9.0", and "1.10.2" against "1.9" is decided at
    // the second part, 10 over 9, giving 1.
    const qsizetype count = std::max(a->size(), b->size());
    for (qsizetype i = 0; i < count; ++i) {
        const qulonglong x = i < a->size() ? a->at(i) : 0;
        const qulonglong y = i < b->size() ? b->at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

UpdateCheckOutcome UpdateService::parseFeed(const QByteArray& document, const QString& currentVersion)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        return failure(currentVersion, tr("The update feed is not valid."));
    const QJsonObject object = json.object();
    // A missing or non-text version becomes an empty string, which compareVersions turns down.
    const QString version = object.value(QStringLiteral("version")).toString();
    const QUrl page(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    const auto order = compareVersions(version, currentVersion);
    if (!order)
        return failure(currentVersion, tr("The update feed names no valid version."));

    UpdateCheckOutcome outcome;
    outcome.currentVersion = currentVersion;
    outcome.latestVersion = version.trimmed();
    // Decided before the page is looked at, so a feed naming the current or an older version needs
    // no valid page address.
    if (*order <= 0) {
        outcome.kind = UpdateCheckOutcome::Kind::upToDate;
        return outcome;
    }
    // The page is opened in the user's browser: only web addresses are taken.
    if (!isAcceptableAddress(page))
        return failure(currentVersion, tr("The update feed names no valid release page."));
    outcome.kind = UpdateCheckOutcome::Kind::updateAvailable;
    outcome.releasePage = page;
    return outcome;
}

bool UpdateService::isAcceptableAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 || isLoopbackURL(url);
}

} // namespace vorlen
