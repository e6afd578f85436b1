#pragma once

#include "platform/Cancellation.h"
#include "platform/Clock.h"
#include "platform/Date.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vorlen {

struct HttpExchangeReply;

// What one look at the release feed found.
struct UpdateCheckOutcome {
    enum class Kind { upToDate, updateAvailable, failed };
    Kind kind = Kind::failed;
    QString currentVersion;
    QString latestVersion;
    QUrl releasePage;   // where the user reads about and downloads the release
    QString errorMessage;
    bool userInitiated = false;
};

// Where the update settings live and what to do with a finding. The feed is a
// small JSON document: {"version": "1.4.0", "url": "https://…/release-1.4.0"}.
struct UpdateConfiguration {
    QUrl feedURL;
    QString currentVersion;
    bool automaticallyChecksForUpdates = true;
    std::optional<Date> lastUpdateCheckDate;
    // How often the automatic schedule looks again after the launch check.
    double automaticCheckInterval = 24 * 60 * 60;
    // Remembers the time of the last completed check across launches.
    std::function<void(Date)> storeLastUpdateCheckDate;
};

// The updater: checks a release feed at launch and on a daily schedule when
// automatic checks are on, and on request from the menu. A background check
// reports only a newer release; a check the user asked for reports every outcome.
class UpdateService final : public QObject {
    Q_OBJECT
public:
    explicit UpdateService(UpdateConfiguration configuration, Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~UpdateService() override;

    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    std::optional<Date> lastUpdateCheckDate() const { return m_lastUpdateCheckDate; }

    // Re-reads the updater's values and publishes them.
    void refreshState();
    // The menu's "Check for Updates…": a user-initiated check.
    void checkForUpdates();
    // A check that shows nothing unless a newer release is found.
    void checkForUpdatesInBackground();

    // Shows an outcome to the user; main installs dialogs, tests record them.
    void setPresenter(std::function<void(const UpdateCheckOutcome&)> presenter) { m_presenter = std::move(presenter); }

    // Dotted numeric versions ("1.10.2" > "1.9"); a leading "v" is allowed.
    // Returns nullopt when either is not such a version.
    static std::optional<int> compareVersions(const QString& left, const QString& right);
    // Reads the feed document; an outcome of kind failed says what was wrong.
    static UpdateCheckOutcome parseFeed(const QByteArray& document, const QString& currentVersion);
    // Feeds and release pages must be HTTPS; plain HTTP is accepted only on loopback.
    static bool isAcceptableAddress(const QUrl& url);

signals:
    void stateChanged();
    void checkFinished(const vorlen::UpdateCheckOutcome& outcome);

private:
    bool updaterCanCheck() const;
    void startCheck(bool userInitiated);
    QCoro::Task<> runCheck(Cancellation cancellation, bool userInitiated);
    void finishCheck(const HttpExchangeReply& reply, bool userInitiated);
    void scheduleAutomaticCheck();

    UpdateConfiguration m_configuration;
    Clock& m_clock;
    // Set while a check runs.
    std::optional<Cancellation> m_runningCheck;
    TaskHandle m_automaticCheckTask;
    std::function<void(const UpdateCheckOutcome&)> m_presenter;

    bool m_automaticallyChecksForUpdates = false;
    bool m_canCheckForUpdates = false;
    std::optional<Date> m_lastUpdateCheckDate;
    std::optional<Date> m_updaterLastCheckDate;
};

} // namespace vorlen
