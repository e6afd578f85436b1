/*
 * Runs an UpdateService against a loopback HTTP feed and a hand-moved clock, so neither a real
 * server nor a real day is needed. The tests build a configuration with feedAt, construct the
 * service on it, then let waitForOutcome spin the event loop until checkFinished fires. Two
 * channels are compared throughout: checkFinished carries background outcomes too, while the
 * presenter receives just what the user should see. The last test needs no service object, as it
 * compares version strings directly.
 */
#include "app/UpdateService.h"

#include "support/FakeHttpServer.h"
#include "support/ManualClock.h"

#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

using namespace vorlen;
using vorlen::test::FakeHttpServer;
using Kind = UpdateCheckOutcome::Kind;

namespace {

// Version 1.4.0 is the installed version that the feeds in these tests are judged against, so
// changing it changes which of them count as newer.
UpdateConfiguration feedAt(const QUrl& url, bool automatic = false)
{
    UpdateConfiguration configuration;
    configuration.feedURL = url;
    configuration.currentVersion = QStringLiteral("1.4.0");
    configuration.automaticallyChecksForUpdates = automatic;
    return configuration;
}

// Returns the first outcome seen, or nullopt after ten seconds. With userInitiated false it starts
// nothing and waits for a check that is already running or due by itself. The presenter stays
// installed after the return and refers to the caller's vector, so that vector must live as long
// as outcomes can still arrive.
std::optional<UpdateCheckOutcome> waitForOutcome(UpdateService& service, std::vector<UpdateCheckOutcome>& presented, bool userInitiated = true)
{
    std::optional<UpdateCheckOutcome> finished;
    // Connected before the check is asked for, so that an outcome delivered at once is not missed.
    auto connection = QObject::connect(&service, &UpdateService::checkFinished, [&](const UpdateCheckOutcome& o) { finished = o; });
    service.setPresenter([&](const UpdateCheckOutcome& o) { presented.push_back(o); });
    if (userInitiated)
        service.checkForUpdates();
    QTest::qWaitFor([&] { return finished.has_value(); }, 10000);
    // The lambda refers to the local `finished`, so a later check must not reach it once this
    // function has returned.
    QObject::disconnect(connection);
    return finished;
}

} // namespace

// One feed answer and the verdict it must give. latestVersion is the feed's own spelling, such as
// "v1.3.9" with its prefix, and empty when the check fails.
struct FeedCase {
    const char* name;
    int status;
    QByteArray body;
    Kind expected;
    const char* latestVersion;
};

class UpdateFeedTest : public ::testing::TestWithParam<FeedCase> { };

TEST_P(UpdateFeedTest, UserCheckReportsWhatTheFeedSays)
{
    const FeedCase& c = GetParam();
    FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setResponse(QStringLiteral("/feed.json"), { c.status, c.body });
    test::ManualClock clock;
    UpdateService service(feedAt(server.url(QStringLiteral("/feed.json"))), clock);
    ASSERT_TRUE(service.canCheckForUpdates());
    EXPECT_FALSE(service.lastUpdateCheckDate());

    std::vector<UpdateCheckOutcome> presented;
    auto outcome = waitForOutcome(service, presented);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, c.expected);
    EXPECT_EQ(outcome->latestVersion, QString::fromLatin1(c.latestVersion));
    EXPECT_TRUE(outcome->userInitiated);
    ASSERT_EQ(presented.size(), 1u); // the user asked, so every outcome is shown
    // A failed check must free the service for another try just as a successful one does.
    EXPECT_TRUE(service.canCheckForUpdates());
    // Only a check that reached a verdict counts as the last check.
    EXPECT_EQ(service.lastUpdateCheckDate().has_value(), c.expected != Kind::failed);
    if (c.expected == Kind::failed)
        EXPECT_FALSE(outcome->errorMessage.isEmpty());
}

// Against 1.4.0, "1.10.0" is newer because 10 > 4 as numbers, though it sorts lower as text, and
// "1.4" is equal because a missing part counts as zero. A version of 9.0 still fails when its page
// is a file URL. The case names become test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Feeds, UpdateFeedTest,
    ::testing::Values(
        FeedCase { "newer", 200, R"({"version":"1.10.0","url":"https://example.org/vorlen/1.10.0"})", Kind::updateAvailable, "1.10.0" },
        FeedCase { "equal", 200, R"({"version":"1.4","url":"https://example.org/vorlen/1.4"})", Kind::upToDate, "1.4" },
        FeedCase { "older", 200, R"({"version":"v1.3.9","url":"https://example.org/"})", Kind::upToDate, "v1.3.9" },
        FeedCase { "not_json", 200, "<html>oops</html>", Kind::failed, "" },
        FeedCase { "no_version", 200, R"({"url":"https://example.org/"})", Kind::failed, "" },
        FeedCase { "bad_version", 200, R"({"version":"1.x","url":"https://example.org/"})", Kind::failed, "" },
        FeedCase { "page_not_web", 200, R"({"version":"9.0","url":"file:///etc/passwd"})", Kind::failed, "" },
        FeedCase { "server_error", 500, "{}", Kind::failed, "" },
        FeedCase { "missing", 404, "", Kind::failed, "" },
        FeedCase { "too_large", 200, QByteArray(200 * 1024, ' ') + "{}", Kind::failed, "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateService, UnreachableFeedIsAFailureAndCheckingStaysPossible)
{
    // Port 0 lets the system pick a free port; closing the listener then leaves an address where a
    // connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    test::ManualClock clock;
    UpdateService service(feedAt(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.json").arg(port))), clock);
    std::vector<UpdateCheckOutcome> presented;
    auto outcome = waitForOutcome(service, presented);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::failed);
    EXPECT_TRUE(service.canCheckForUpdates());
    EXPECT_FALSE(service.lastUpdateCheckDate());
}

TEST(UpdateService, CannotCheckWhileACheckRunsAndAgainAfterIt)
{
    FakeHttpServer server;
    server.setResponse(QStringLiteral("/f"), { 200, R"({"version":"1.4.0","url":"https://example.org/"})" });
    test::ManualClock clock;
    UpdateService service(feedAt(server.url(QStringLiteral("/f"))), clock);
    int stateChanges = 0;
    QObject::connect(&service, &UpdateService::stateChanged, [&] { ++stateChanges; });
    service.checkForUpdates();
    service.refreshState(); // what the menu does right after asking
    EXPECT_FALSE(service.canCheckForUpdates());
    service.checkForUpdates(); // a second request while one runs is dropped
    std::vector<UpdateCheckOutcome> presented;
    // Passing false waits for the check already running; true would ask for another.
    auto outcome = waitForOutcome(service, presented, false);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(service.canCheckForUpdates());
    // A lower bound, since availability goes off and on again; further signals are allowed.
    EXPECT_GE(stateChanges, 2);
    EXPECT_EQ(server.requestedPaths().size(), 1);
}

// No feed: nothing to check. A feed that cannot be used is never fetched, but
// the menu's check stays offered and says what is wrong with the feed.
TEST(UpdateService, NoAddressOrAnUnsafeAddressMeansNoChecking)
{
    test::ManualClock clock;
    for (const QString& address : { QString(), QStringLiteral("http://updates.example.org/feed.json"), QStringLiteral("ftp://example.org/f"),
             QStringLiteral("file:///tmp/feed.json") }) {
        // Automatic checks are on here, so the empty timer queue below shows that an unusable feed
        // schedules nothing either.
        UpdateService service(feedAt(QUrl(address), true), clock);
        EXPECT_EQ(service.canCheckForUpdates(), !address.isEmpty()) << address.toStdString();
        std::vector<UpdateCheckOutcome> presented;
        service.setPresenter([&](const UpdateCheckOutcome& o) { presented.push_back(o); });
        service.checkForUpdates();
        // No event loop runs after the request, so the failure must be presented before
        // checkForUpdates returns.
        ASSERT_EQ(presented.size(), 1u);
        EXPECT_EQ(presented[0].kind, Kind::failed);
        EXPECT_TRUE(address.isEmpty() || presented[0].errorMessage.contains(address)) << presented[0].errorMessage.toStdString();
        EXPECT_EQ(clock.pendingCount(), 0);
    }
}

TEST(UpdateService, AutomaticChecksRunAtLaunchAndDailyAndShowOnlyNewReleases)
{
    FakeHttpServer server;
    server.setResponse(QStringLiteral("/f"), { 200, R"({"version":"1.4.0","url":"https://example.org/"})" });
    test::ManualClock clock;
    std::optional<Date> stored;
    UpdateConfiguration configuration = feedAt(server.url(QStringLiteral("/f")), true);
    // Writes into `stored`, which is declared before the service and so outlives it.
    configuration.storeLastUpdateCheckDate = [&](Date d) { stored = d; };
    UpdateService service(configuration, clock);
    std::vector<UpdateCheckOutcome> presented;
    // Construction alone starts this check. Its outcome must come through the event loop, as the
    // signal is connected only now.
    auto first = waitForOutcome(service, presented, false);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->userInitiated);
    EXPECT_TRUE(presented.empty()); // nothing new: a background check stays silent
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->secondsSinceReferenceDate, clock.now().secondsSinceReferenceDate);

    server.setResponse(QStringLiteral("/f"), { 200, R"({"version":"2.0","url":"https://example.org/2.0"})" });
    // 86,400 seconds make the daily check due. The new answer is set first, so that this check
    // reads 2.0.
    clock.advance(24 * 60 * 60);
    auto second = waitForOutcome(service, presented, false);
    ASSERT_TRUE(second);
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].kind, Kind::updateAvailable);
    EXPECT_EQ(presented[0].releasePage, QUrl(QStringLiteral("https://example.org/2.0")));
    EXPECT_EQ(server.requestedPaths().size(), 2);
}

TEST(UpdateService, WithAutomaticChecksOffNothingStartsAtLaunch)
{
    FakeHttpServer server;
    test::ManualClock clock;
    UpdateConfiguration configuration = feedAt(server.url(QStringLiteral("/f")), false);
    // With no check run, the service must hand this date back unchanged.
    configuration.lastUpdateCheckDate = Date { 700000000.0 };
    UpdateService service(configuration, clock);
    QTest::qWait(50); // a request would have reached the loopback server by now
    EXPECT_TRUE(server.requestedPaths().isEmpty());
    EXPECT_EQ(clock.pendingCount(), 0);
    ASSERT_TRUE(service.lastUpdateCheckDate());
    EXPECT_EQ(service.lastUpdateCheckDate()->secondsSinceReferenceDate, 700000000.0);
}

TEST(UpdateService, CompareVersions)
{
    // An order of 1, 0 or -1 places a against b; nullopt means that one of them is not a version.
    struct Case { const char* a; const char* b; std::optional<int> order; };
    const Case cases[] = {
        { "1.10", "1.9", 1 }, { "1.4", "1.4.0", 0 }, { "v2", "1.99.99", 1 }, { "0.9.1", "0.10", -1 },
        { "", "1.0", std::nullopt }, { "1..2", "1.0", std::nullopt }, { "1.0-beta", "1.0", std::nullopt }, { "1.0", "１.0", std::nullopt },
    };
    // Decoded as UTF-8 because the last case holds a full-width digit one, which must be refused
    // although Unicode classes it as a digit.
    for (const Case& c : cases)
        EXPECT_EQ(UpdateService::compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.order) << c.a << " vs " << c.b;
}
