/*
 * Runs the intelligence runner from offered actions to shown results, with a real store and vault
 * and a fake HTTP server in place of the model. Starting an action marks its clip as in progress
 * before the call returns; the outcome arrives later through the event loop, as a result on the
 * card and, for most failures, also as the store's last error message. The tests replace the
 * server's chat handler between runs, wait until no clip is in progress, and then read those two
 * places. Others cover replacing, cancelling and outliving a run.
 */
#include "ai/IntelligenceRunner.h"
#include "ai/IntelligenceService.h"
#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "platform/linux/OllamaLanguageModel.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "store/ClipDeletion.h"
#include "store/ClipIngest.h"
#include "support/EventLoopWait.h"
#include "support/FakeHttpServer.h"
#include "support/NamedCase.h"
#include "support/SampleDocuments.h"
#include "support/store/TestWorld.h"
#include "support/store/TextCapture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;
using Action = IntelligenceAction;

namespace {

// The shape of a complete, non-streamed chat answer: one object whose message holds the role and
// the content.
QByteArray modelAnswer(const QString& content)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("message"),
                             QJsonObject { { QStringLiteral("role"), QStringLiteral("assistant") },
                                 { QStringLiteral("content"), content } } } })
        .toJson(QJsonDocument::Compact);
}

// The runner over a real store, vault and preferences, with the real model
// client (its server a loopback fake) and text recognizer, as start-up makes it.
struct RunnerHarness : TestWorld {
    std::unique_ptr<IntelligenceRunner> runner;

    RunnerHarness()
    {
        openStore();
        // The runner is given references to the store and the preferences, so both must exist
        // before it and outlive it.
        runner = std::make_unique<IntelligenceRunner>(store->payloadAccess(), *store, *preferences,
            std::make_shared<OllamaLanguageModel>(), std::make_shared<TesseractTextRecognizer>());
        // Start-up reloads and tasks settle before a test begins.
        clock.advance(10);
    }

    // The runner goes before the TestWorld base takes down the store and preferences it was given.
    ~RunnerHarness() { runner.reset(); }

    // A copied text as capture hands it to the store.
    ClipItemPtr addTextClip(const QString& text)
    {
        return captureText(*vault, *store, clock, text,
            SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt });
    }
};

// The runner with its AI preferences pointed at a fake model server.
struct IntelligenceHarness : RunnerHarness {
    FakeHttpServer server;
    // The default answer carries bold marks, so a result of plain "Title" shows that it went
    // through cleaning.
    std::function<FakeHttpServer::Response(const QByteArray& body)> chat = [](const QByteArray&) {
        return FakeHttpServer::Response { 200, modelAnswer(QStringLiteral("**Title**")) };
    };

    IntelligenceHarness()
    {
        // Ollama lists its installed models at this path; the fake reports one, so that a run has
        // a model to use.
        server.setResponse(QStringLiteral("/api/tags"), { 200, R"({"models":[{"name":"llama3.2:3b"}]})" });
        // The handler looks up `chat` at each request, so a test can assign a new function between
        // runs without registering it again.
        server.setResponder([this](const FakeHttpServer::Request& request) { return chat(request.body); });
        preferences->setAiModelServerURL(server.url(QString()).toString());
    }

    // Counts requests that reached the server, including those it never answered.
    int chatCount() const { return int(server.requestedPaths().count(QStringLiteral("/api/chat"))); }

    // An empty in-progress ID means that the run has ended, whether with a result, an error or a
    // cancellation, so callers still have to check which.
    bool waitUntilIdle() { return waitUntil([this] { return !runner->intelligenceInProgressClipID(); }, 10000); }
};

// Makes a clip that is never put into the store, which is enough for asking what actions it would
// be offered.
ClipItemPtr clipWith(ClipKind kind, QList<ClipRepresentation> representations, const QString& title = QString())
{
    ClipItemPtr clip = ClipItem::make();
    clip->setKind(kind);
    clip->setRepresentations(representations);
    clip->setPreviewTitle(title);
    return clip;
}

ClipRepresentation representation(ClipRepresentationRole role, const QString& type = QStringLiteral("text/plain"),
    std::optional<QString> filename = std::nullopt)
{
    // The reference names a payload nobody stored, so the offered actions have to follow from
    // roles, types, names and titles, without reading contents.
    return ClipRepresentation { type, role, ClipPayloadRef { QStringLiteral("payload"), 1 }, std::move(filename) };
}

using Role = ClipRepresentationRole;
// These lists are compared with their order, which is the order in which the actions are offered.
const QList<Action> codeActions { Action::summarize, Action::explainCode, Action::extractKeyPoints, Action::generateTitle,
    Action::generateTags };
const QList<Action> colorActions { Action::nameColor, Action::generatePalette, Action::suggestColorPairings,
    Action::createCSSVariables, Action::accessibilityContrastNotes };
const QList<Action> documentActions { Action::summarizeDocument, Action::extractKeyPoints, Action::extractActionItems,
    Action::generateTitle, Action::generateTags };
const QList<Action> imageActions { Action::extractText, Action::summarizeImageText, Action::extractLinksOrCodes,
    Action::generateTags };
const QList<Action> linkActions { Action::summarizeLink, Action::suggestLinkTitle, Action::generateLinkTags };
const QList<Action> textActions { Action::summarize, Action::makeShorter, Action::rewrite, Action::makeProfessional,
    Action::extractActionItems, Action::generateTitle, Action::generateTags };

} // namespace

struct OfferCase {
    const char* name;
    // A function, so the clip is made when its test runs and not while the test table is being set
    // up.
    std::function<ClipItemPtr()> clip;
    bool isCodePreview;
    QList<Action> expected;
    // Last and defaulted, so just the switched-off cases need to name it.
    bool aiActionsEnabled = true;
};

class OfferedActionsTest : public ::testing::TestWithParam<OfferCase> { };

TEST_P(OfferedActionsTest, FollowTheClipsKindFilesAndText)
{
    RunnerHarness h;
    h.preferences->setAiActionsEnabled(GetParam().aiActionsEnabled);
    EXPECT_EQ(h.runner->availableIntelligenceActions(GetParam().clip(), GetParam().isCodePreview), GetParam().expected);
}

// The cases fix which rule wins. The off switch and a source that mentions passwords beat
// everything, even a code preview; a code preview beats the clip's kind; a PDF beats a picture
// beside it. Linked files are judged by the extension of their file name in any case, so
// "Notes.MD" is a document, while a file link without a name gets nothing even if the clip's title
// is "photo.png". Text and links need some text, and a title of blanks does not count.
INSTANTIATE_TEST_SUITE_P(Clips, OfferedActionsTest,
    ::testing::Values(
        OfferCase { "switched_off_even_for_code", [] { return clipWith(ClipKind::text, { representation(Role::plainText) }); },
            true, {}, false },
        OfferCase { "switched_off_even_for_a_colour", [] { return clipWith(ClipKind::color, {}); }, false, {}, false },
        OfferCase { "password_manager_source_in_any_case",
            [] {
                // The word is found inside the name and in any case.
                ClipItemPtr clip = clipWith(ClipKind::text, { representation(Role::plainText) });
                clip->setSourceName(QStringLiteral("KeePass PASSWORD Safe"));
                return clip;
            },
            true, {} },
        OfferCase { "password_in_the_source_identifier",
            [] {
                // Here the source has no name at all and the identifier alone gives it away, even
                // for a colour.
                ClipItemPtr clip = clipWith(ClipKind::color, {});
                clip->setSourceBundleIdentifier(QStringLiteral("org.gnome.seahorse.Passwords"));
                return clip;
            },
            false, {} },
        OfferCase { "colour_shown_as_code", [] { return clipWith(ClipKind::color, {}); }, true, codeActions },
        OfferCase { "colour", [] { return clipWith(ClipKind::color, {}); }, false, colorActions },
        OfferCase { "pdf_before_picture",
            [] { return clipWith(ClipKind::image, { representation(Role::png), representation(Role::pdf) }); }, false,
            documentActions },
        OfferCase { "document_by_file_name",
            [] { return clipWith(ClipKind::file, { representation(Role::fileURL, {}, QStringLiteral("Notes.MD")) }); },
            false, documentActions },
        OfferCase { "screenshot_without_a_file", [] { return clipWith(ClipKind::screenshot, {}); }, false, imageActions },
        OfferCase { "file_with_an_upper_case_image_extension",
            [] { return clipWith(ClipKind::file, { representation(Role::fileURL, {}, QStringLiteral("Photo.JPG")) }); },
            false, imageActions },
        OfferCase { "raw_type_that_mentions_images",
            [] { return clipWith(ClipKind::unknown, { representation(Role::raw, QStringLiteral("application/x-image-stack")) }); },
            false, imageActions },
        OfferCase { "spreadsheet_is_no_document",
            [] { return clipWith(ClipKind::file, { representation(Role::fileURL, {}, QStringLiteral("budget.xlsx")) }); },
            false, {} },
        OfferCase { "file_of_another_type",
            [] { return clipWith(ClipKind::file, { representation(Role::fileURL, {}, QStringLiteral("backup.zip")) }); },
            false, {} },
        OfferCase { "file_link_without_a_name",
            [] { return clipWith(ClipKind::file, { representation(Role::fileURL) }, QStringLiteral("photo.png")); },
            false, {} },
        OfferCase { "link_without_any_text", [] { return clipWith(ClipKind::link, {}, QStringLiteral("  \n")); }, false, {} },
        OfferCase { "link_with_a_saved_title", [] { return clipWith(ClipKind::link, {}, QStringLiteral("Release notes")); },
            false, linkActions },
        OfferCase { "formatted_text", [] { return clipWith(ClipKind::richText, { representation(Role::html) }); }, false,
            textActions },
        OfferCase { "text_without_any_text", [] { return clipWith(ClipKind::text, {}); }, false, {} }),
    test::caseName);

TEST(IntelligenceRunner, PublishesTheCleanedAnswerForTheClip)
{
    IntelligenceHarness h;
    // Typed without the scheme, as people write it.
    h.preferences->setAiModelServerURL(QStringLiteral("127.0.0.1:%1").arg(h.server.url(QString()).port()));
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("Meeting notes about the launch"));
    // Both spies are connected before the run starts, so the change to "in progress" is counted as
    // well.
    QSignalSpy results(h.runner.get(), &IntelligenceActing::intelligenceResultChanged);
    QSignalSpy progress(h.runner.get(), &IntelligenceActing::intelligenceInProgressClipIDChanged);

    h.runner->performIntelligenceAction(Action::generateTitle, clip);
    // Checked without running the event loop: the run is marked as busy within the call itself.
    EXPECT_EQ(h.runner->intelligenceInProgressClipID(), clip->id());
    EXPECT_TRUE(h.runner->isRunning());
    ASSERT_TRUE(h.waitUntilIdle());

    ASSERT_TRUE(h.runner->intelligenceResult());
    const IntelligenceResult& result = *h.runner->intelligenceResult();
    EXPECT_EQ(result.action, Action::generateTitle);
    EXPECT_EQ(result.sourceClipID, clip->id());
    EXPECT_EQ(result.title, QStringLiteral("AI Title"));
    EXPECT_EQ(result.text, QStringLiteral("Title"));
    EXPECT_EQ(results.size(), 1);
    // One change when the clip is set and one when it is cleared.
    EXPECT_EQ(progress.size(), 2);
    EXPECT_FALSE(h.runner->isRunning());
    EXPECT_FALSE(h.store->lastErrorMessage());

    h.runner->dismissIntelligenceResult();
    EXPECT_FALSE(h.runner->intelligenceResult());
    // Dismissing counts as a change of the result, the second after its arrival.
    EXPECT_EQ(results.size(), 2);
}

TEST(IntelligenceRunner, EveryFailureShowsOnItsCardAndOnlyNonOverlongOnesReachTheErrorLine)
{
    IntelligenceHarness h;
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("A long text"));
    // The handler below adds a trailing blank to this message, so the equal text on the card shows
    // that server messages are trimmed.
    const QString overflow = QStringLiteral("Exceeded Model Context Window Size (4096 tokens)");
    h.chat = [&](const QByteArray&) {
        return FakeHttpServer::Response { 400, QJsonDocument(QJsonObject { { QStringLiteral("error"), overflow + u' ' } }).toJson() };
    };
    // Puts the message on the error line beforehand. An overlong input belongs on its card alone,
    // so the failing run has to clear the line as well as not write to it.
    h.store->setLastErrorMessage(overflow);
    h.runner->performIntelligenceAction(Action::rewrite, clip);
    ASSERT_TRUE(h.waitUntilIdle());
    ASSERT_TRUE(h.runner->intelligenceResult());
    EXPECT_EQ(h.runner->intelligenceResult()->title, QStringLiteral("AI Error"));
    EXPECT_EQ(h.runner->intelligenceResult()->text, overflow);
    EXPECT_EQ(h.runner->intelligenceResult()->sourceClipID, clip->id());
    EXPECT_FALSE(h.store->lastErrorMessage());

    // A copy, because the next run replaces the result and the two IDs are compared afterwards.
    const IntelligenceResult shown = *h.runner->intelligenceResult();
    h.chat = [](const QByteArray&) { return FakeHttpServer::Response { 404, R"({"error":"model 'llama3.2:3b' not found"})" }; };
    h.runner->performIntelligenceAction(Action::rewrite, clip);
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_EQ(h.store->lastErrorMessage(), QStringLiteral("model 'llama3.2:3b' not found"));
    ASSERT_TRUE(h.runner->intelligenceResult());
    // A new failure is a new result, even with the same title and clip as the one before.
    EXPECT_NE(h.runner->intelligenceResult()->id, shown.id);
    EXPECT_EQ(h.runner->intelligenceResult()->title, QStringLiteral("AI Error"));
    EXPECT_EQ(h.runner->intelligenceResult()->text, QStringLiteral("model 'llama3.2:3b' not found"));
    EXPECT_EQ(h.runner->intelligenceResult()->sourceClipID, clip->id());
}

TEST(IntelligenceRunner, TheNextSuccessClearsAnAIFailureFromTheErrorLineButNoOtherError)
{
    IntelligenceHarness h;
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("Notes for the week"));
    h.chat = [](const QByteArray&) { return FakeHttpServer::Response { 500, R"({"error":"the model crashed"})" }; };
    h.runner->performIntelligenceAction(Action::summarize, clip);
    ASSERT_TRUE(h.waitUntilIdle());
    // The line now holds the runner's own message, which is the precondition for the next success
    // to clear it.
    EXPECT_EQ(h.store->lastErrorMessage(), QStringLiteral("the model crashed"));

    h.chat = [](const QByteArray&) { return FakeHttpServer::Response { 200, modelAnswer(QStringLiteral("• Fine")) }; };
    h.runner->performIntelligenceAction(Action::summarize, clip);
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_EQ(h.runner->intelligenceResult()->title, QStringLiteral("AI Summary"));
    EXPECT_FALSE(h.store->lastErrorMessage());

    // A failure of something else stays on the line through an AI success.
    h.chat = [](const QByteArray&) { return FakeHttpServer::Response { 500, R"({"error":"the model crashed"})" }; };
    h.runner->performIntelligenceAction(Action::summarize, clip);
    ASSERT_TRUE(h.waitUntilIdle());
    // Replaces the runner's message with a foreign one. The runner did fail just before, so
    // remembering that alone is not enough: it has to notice that the line no longer shows its own
    // text.
    h.store->setLastErrorMessage(QStringLiteral("Copy something first"));
    h.chat = [](const QByteArray&) { return FakeHttpServer::Response { 200, modelAnswer(QStringLiteral("• Fine")) }; };
    h.runner->performIntelligenceAction(Action::summarize, clip);
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_EQ(h.store->lastErrorMessage(), QStringLiteral("Copy something first"));
}

TEST(IntelligenceRunner, NothingToSayAndAModelThatIsMissingReachTheErrorLine)
{
    IntelligenceHarness h;
    // The clip holds nothing but blanks and line feeds, which count as no text, so the run ends
    // before anything is sent to the chat path.
    h.runner->performIntelligenceAction(Action::summarize, h.addTextClip(QStringLiteral(" \n \n")));
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_EQ(h.store->lastErrorMessage(), QStringLiteral("This clip does not contain enough text for the local AI model."));

    // From here on connections fail, and the message has to name the address taken from the
    // preferences so that the user can see which server was tried.
    h.server.stopListening();
    h.runner->performIntelligenceAction(Action::summarize, h.addTextClip(QStringLiteral("Notes")));
    ASSERT_TRUE(h.waitUntilIdle());
    EXPECT_EQ(h.store->lastErrorMessage(),
        QStringLiteral("Turn on the local model server at %1 to use this action.").arg(h.preferences->aiModelServerURL()));
    // Covers both runs above: neither got as far as a chat request.
    EXPECT_EQ(h.chatCount(), 0);
    // The card that asked shows why, with the same words.
    ASSERT_TRUE(h.runner->intelligenceResult());
    EXPECT_EQ(h.runner->intelligenceResult()->title, QStringLiteral("AI Error"));
    EXPECT_EQ(h.runner->intelligenceResult()->text, *h.store->lastErrorMessage());
}

TEST(IntelligenceRunner, ASecondRunAbortsTheFirstAndAloneShowsItsOutcome)
{
    IntelligenceHarness h;
    const ClipItemPtr first = h.addTextClip(QStringLiteral("First clip"));
    const ClipItemPtr second = h.addTextClip(QStringLiteral("Second clip"));
    h.chat = [](const QByteArray& body) {
        // The first clip's answer never comes: the client has to give up on it.
        if (body.contains("First clip"))
            return FakeHttpServer::Response { .hold = true };
        return FakeHttpServer::Response { 200, modelAnswer(QStringLiteral("Second answer")) };
    };
    h.runner->performIntelligenceAction(Action::rewrite, first);
    // Waits until the first request is at the server. Without this the second run could replace
    // the first before anything was sent, and no open request would be left to abort.
    ASSERT_TRUE(waitUntil([&] { return h.chatCount() == 1; }));

    h.runner->performIntelligenceAction(Action::makeShorter, second);
    // The second clip takes over at once; the first run is not waited for.
    EXPECT_EQ(h.runner->intelligenceInProgressClipID(), second->id());
    // Both conditions stand in one wait because the closing of the first connection and the end of
    // the second run can come in either order.
    ASSERT_TRUE(waitUntil([&] { return h.server.unansweredClosedCount() == 1 && !h.runner->intelligenceInProgressClipID(); }));

    ASSERT_TRUE(h.runner->intelligenceResult());
    EXPECT_EQ(h.runner->intelligenceResult()->sourceClipID, second->id());
    EXPECT_EQ(h.runner->intelligenceResult()->text, QStringLiteral("Second answer"));
    // Being replaced is no failure, so the aborted request leaves nothing on the error line.
    EXPECT_FALSE(h.store->lastErrorMessage());
    EXPECT_EQ(h.chatCount(), 2);
}

// What a user meets when the model server fails or breaks off mid-answer:
// an error result, which its card shows in a form of its own to read and
// close (IntelligencePopovers_test); the error line says the same.
TEST(IntelligenceRunner, AServerThatFailsOrStopsMidAnswerShowsAnErrorFormSayingWhatHappened)
{
    struct Case {
        const char* name;
        FakeHttpServer::Response response;
        QString message;
    };
    // The "{}" body has no error text, so the message falls back to the status code. The second
    // answer declares 400 bytes and sends fewer, so the transfer itself ends early. The third
    // arrives whole as far as HTTP can tell, but its JSON lacks the closing braces. Both broken
    // answers must give the same message, and the text received so far must not be shown as a
    // result.
    const Case cases[] = {
        { "fails", { 500, "{}" }, QStringLiteral("The local AI model failed (status 500).") },
        { "stops mid-answer", { .status = 200, .body = R"({"message":{"role":"assistant","content":"• The meeting mo)", .declaredLength = 400 },
            QStringLiteral("The local AI model stopped before its answer was complete. Try again.") },
        { "closes after half a document", { .status = 200, .body = R"({"message":{"role":"assistant","content":"• One")" },
            QStringLiteral("The local AI model stopped before its answer was complete. Try again.") },
    };
    // Declared after the cases, so it is destroyed before them; its chat handler refers to an
    // entry of that array.
    IntelligenceHarness h;
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("Meeting notes about the launch"));
    // Taken after the clip was added and compared at the end: failed runs must not add or remove
    // clips.
    const qsizetype clips = h.store->clips().size();
    for (const Case& c : cases) {
        h.chat = [&c](const QByteArray&) { return c.response; };
        h.runner->performIntelligenceAction(Action::summarize, clip);
        ASSERT_TRUE(h.waitUntilIdle()) << c.name;
        ASSERT_TRUE(h.runner->intelligenceResult()) << c.name;
        // The error flag is checked besides the title, since the card chooses its form for errors
        // and the title is just wording.
        const IntelligenceResult result = *h.runner->intelligenceResult();
        EXPECT_TRUE(result.isError) << c.name;
        EXPECT_EQ(result.title, QStringLiteral("AI Error")) << c.name;
        EXPECT_EQ(result.text, c.message) << c.name;
        EXPECT_EQ(h.store->lastErrorMessage(), c.message) << c.name;
    }
    EXPECT_EQ(h.store->clips().size(), clips);
}

// A slow answer shows the card at work until the user stops it: the request
// is given up, and neither an answer nor an error follows.
TEST(IntelligenceRunner, ASlowAnswerCanBeCancelled)
{
    IntelligenceHarness h;
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("Meeting notes about the launch"));
    h.chat = [](const QByteArray&) { return FakeHttpServer::Response { .hold = true }; };
    h.runner->performIntelligenceAction(Action::summarize, clip);
    // Makes sure that a request is really open, so that cancelling has something to give up.
    ASSERT_TRUE(waitUntil([&] { return h.chatCount() == 1; }));
    EXPECT_EQ(h.runner->intelligenceInProgressClipID(), clip->id());

    // Connected after the start, so it counts only what follows the cancellation.
    QSignalSpy results(h.runner.get(), &IntelligenceActing::intelligenceResultChanged);
    h.runner->cancelIntelligenceAction();
    // Cancelling takes effect within the call; closing the connection may take a little longer and
    // is waited for below.
    EXPECT_FALSE(h.runner->intelligenceInProgressClipID());
    EXPECT_FALSE(h.runner->isRunning());
    ASSERT_TRUE(waitUntil([&] { return h.server.unansweredClosedCount() == 1; }));
    // Gives a late signal from the closed request the chance to arrive before the checks that
    // nothing was published.
    QCoreApplication::processEvents();
    EXPECT_EQ(results.size(), 0);
    EXPECT_FALSE(h.runner->intelligenceResult());
    EXPECT_FALSE(h.store->lastErrorMessage());

    // A cancelled run leaves the way clear for the next.
    h.chat = [](const QByteArray&) { return FakeHttpServer::Response { 200, modelAnswer(QStringLiteral("• Launch moves")) }; };
    h.runner->performIntelligenceAction(Action::summarize, clip);
    ASSERT_TRUE(h.waitUntilIdle());
    ASSERT_TRUE(h.runner->intelligenceResult());
    EXPECT_FALSE(h.runner->intelligenceResult()->isError);
}

TEST(IntelligenceRunner, SwitchedOffOrDeletedClipsStartNothing)
{
    IntelligenceHarness h;
    const ClipItemPtr clip = h.addTextClip(QStringLiteral("Some text"));
    h.preferences->setAiActionsEnabled(false);
    h.runner->performIntelligenceAction(Action::summarize, clip);
    // A started run would show here immediately, as the in-progress clip is set within the call.
    // No waiting is needed to prove that nothing began.
    EXPECT_FALSE(h.runner->intelligenceInProgressClipID());

    h.preferences->setAiActionsEnabled(true);
    h.store->deletion().deleteClip(clip);
    // The pointer keeps the clip object alive after its deletion from the store, so a caller may
    // still hold such a clip and ask for an action on it.
    ASSERT_TRUE(clip->isDeleted());
    EXPECT_TRUE(h.runner->availableIntelligenceActions(clip, true).isEmpty());
    h.runner->performIntelligenceAction(Action::summarize, clip);
    EXPECT_FALSE(h.runner->intelligenceInProgressClipID());
    // Not even the list of models was asked for, in either case.
    EXPECT_TRUE(h.server.requestedPaths().isEmpty());
}

TEST(IntelligenceRunner, ARunOutlivingItsRunnerEndsQuietly)
{
    // Held by pointer so that the test can take the harness apart piece by piece while the server
    // stays alive.
    auto h = std::make_unique<IntelligenceHarness>();
    h->chat = [](const QByteArray&) { return FakeHttpServer::Response { .hold = true }; };
    h->runner->performIntelligenceAction(Action::rewrite, h->addTextClip(QStringLiteral("Text")));
    // The request has to be open when the runner goes, or the test would not reach the case it is
    // about.
    ASSERT_TRUE(waitUntil([&] { return h->chatCount() == 1; }));
    // As the application state goes: the runner, then the store.
    h->runner.reset();
    h->store.reset();
    // The server outlives the runner and sees the connection close, which shows that the request
    // was given up and not left waiting for an answer.
    EXPECT_TRUE(waitUntil([&] { return h->server.unansweredClosedCount() == 1; }));
}

TEST(IntelligenceRunner, TextIsRecognisedOffTheMainThreadAndOnlyTheLatestRunShowsIt)
{
    IntelligenceHarness h;
    // Captures a picture with one drawn line. The fingerprint comes from the PNG bytes, so
    // different lines make different clips.
    const auto imageClip = [&h](const QString& line) {
        const QByteArray png = encodedImage(textLinesImage({ line }, QSize(700, 120), 32, 70, 0), "png");
        ParsedClip parsed;
        parsed.kind = ClipKind::image;
        parsed.representations.append(ClipRepresentation { QStringLiteral("image/png"), Role::png,
            *h.vault->storePayload(png, QStringLiteral("png")), std::nullopt });
        parsed.fingerprint.value = makeFingerprint({ fingerprintComponent(Role::png, png) });
        h.store->ingest().insertCapturedClip(parsed);
        return h.store->clips().first();
    };
    const ClipItemPtr first = imageClip(QStringLiteral("First picture"));
    const ClipItemPtr second = imageClip(QStringLiteral("Second picture"));

    // The image is read and recognised on a worker: the run is busy meanwhile,
    // and the one it replaces publishes nothing when its recognition ends.
    h.runner->performIntelligenceAction(Action::extractText, first);
    EXPECT_EQ(h.runner->intelligenceInProgressClipID(), first->id());
    EXPECT_TRUE(h.runner->isRunning());
    // Follows the first call without running the event loop in between, so the first run cannot
    // have published anything before it is replaced.
    h.runner->performIntelligenceAction(Action::extractText, second);
    EXPECT_EQ(h.runner->intelligenceInProgressClipID(), second->id());
    // Recognition is slow, hence a longer wait than for the fake server. The first run's
    // recognition may still end during it, and its text must not appear.
    ASSERT_TRUE(waitUntil([&] { return !h.runner->intelligenceInProgressClipID(); }, 60000));

    ASSERT_TRUE(h.runner->intelligenceResult());
    EXPECT_EQ(h.runner->intelligenceResult()->sourceClipID, second->id());
    EXPECT_EQ(h.runner->intelligenceResult()->text, QStringLiteral("Second picture"));
    EXPECT_FALSE(h.store->lastErrorMessage());
    // Extracting text shows what was recognised in the picture as it is; the model server is not
    // contacted for it.
    EXPECT_TRUE(h.server.requestedPaths().isEmpty());
}
