/*
 * Exercises the AI service end to end against a fake HTTP server on loopback, with the real Ollama
 * client in between. A test builds a ModelServer, adjusts its canned answers, and passes settings
 * holding the server's address to `run`, which drives the coroutine on the event loop until it
 * ends. The assertions then look at two sides: the result handed to the caller, and the requests
 * the server recorded. Answers have to be set before `run` is called, and the recorded chats are
 * read after it returns.
 */
#include "ai/IntelligenceError.h"
#include "ai/IntelligencePrompts.h"
#include "ai/IntelligenceService.h"
#include "platform/linux/OllamaLanguageModel.h"
#include "support/EventLoopWait.h"
#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "support/NamedCase.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorlen;
using vorlen::test::FakeHttpServer;
using Action = IntelligenceAction;

namespace {

const QByteArray installedModels = R"({"models":[{"name":"qwen2.5:7b","model":"qwen2.5:7b"},)"
                                   R"({"name":"llama3.2:3b","model":"llama3.2:3b"}]})";

// Has the shape of a complete, non-streamed chat reply: one assistant message with `done` already
// true.
QByteArray chatAnswer(const QString& content)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("model"), QStringLiteral("llama3.2:3b") },
                             { QStringLiteral("message"),
                                 QJsonObject { { QStringLiteral("role"), QStringLiteral("assistant") },
                                     { QStringLiteral("content"), content } } },
                             { QStringLiteral("done"), true } })
        .toJson(QJsonDocument::Compact);
}

// A body that isn't a JSON object gives an empty object, so a malformed request shows up as a
// failed comparison rather than a crash.
QJsonObject json(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// The user message of a recorded chat request.
QString promptOf(const FakeHttpServer::Request& request)
{
    // Index 1 is the user message because the system instructions come first at index 0; a shorter
    // array yields an empty string.
    return json(request.body).value(QStringLiteral("messages")).toArray().at(1).toObject().value(QStringLiteral("content")).toString();
}

// Runs a task to its end on the event loop.
template <class T>
std::optional<T> finish(QCoro::Task<T> task)
{
    // The callback shares ownership of the result, so if it fires after the wait has given up it
    // still writes to live memory.
    auto result = std::make_shared<std::optional<T>>();
    auto done = task.then([result](T value) { *result = std::move(value); });
    EXPECT_TRUE(test::waitUntil([&] { return result->has_value(); }, 20000));
    // Still empty after a timeout of 20 seconds, so callers supply a fallback with `value_or`
    // instead of dereferencing it.
    return *result;
}

// A model server on loopback with the default model installed; chat answers
// come from `answer`, which sees the prompt.
struct ModelServer {
    FakeHttpServer server;
    // Looked up at each request, so a test can replace it after the server is already running.
    std::function<FakeHttpServer::Response(const QString& prompt)> answer = [](const QString&) {
        return FakeHttpServer::Response { 200, chatAnswer(QStringLiteral("• fine")) };
    };

    ModelServer()
    {
        EXPECT_TRUE(server.isListening());
        server.setResponse(QStringLiteral("/api/tags"), { 200, installedModels });
        // The responder keeps a pointer to this object, so a ModelServer must stay where it was
        // built. It knows only the chat call; the model list comes from the fixed response set
        // above.
        server.setResponder([this](const FakeHttpServer::Request& request) {
            if (request.path == u"/api/chat" && request.method == "POST")
                return answer(promptOf(request));
            return FakeHttpServer::Response { 404, "{}" };
        });
    }

    IntelligenceGenerationSettings settings(double temperature = 0.7, bool analyzeFullDocuments = true) const
    {
        return IntelligenceGenerationSettings { AIResponseDetail::balanced, temperature, analyzeFullDocuments,
            LanguageModelEndpoint { server.url(QString()), QStringLiteral("llama3.2:3b") } };
    }

    // Keeps the recorded order and drops the model list requests, so the size counts calls to the
    // model alone and an index tells which call came when.
    QList<FakeHttpServer::Request> chats() const
    {
        QList<FakeHttpServer::Request> list;
        for (const auto& request : server.requests())
            if (request.path == u"/api/chat")
                list.append(request);
        return list;
    }
};

Expected<IntelligenceResult> run(Action action, const QString& input, const IntelligenceGenerationSettings& settings)
{
    IntelligenceService service(std::make_shared<OllamaLanguageModel>());
    // A run that never ends becomes a default error, so the test fails on its result check instead
    // of reading an empty optional.
    return finish(service.run(action, input, QUuid::createUuid(), settings)).value_or(std::unexpected(Error {}));
}

// Builds text of exactly the given length that keeps this length when trimmed. For 12000, 2400
// repeats of "word " end in a space, which becomes an x; for 12001 the cut falls after a w and
// nothing is replaced.
QString words(qsizetype characters)
{
    QString text;
    while (text.size() < characters)
        text += QStringLiteral("word ");
    text.truncate(characters);
    if (text.endsWith(u' '))
        text.back() = u'x';
    return text;
}

} // namespace

// `stored` goes into the settings and `sent` is what the request has to carry.
struct TemperatureCase {
    const char* name;
    double stored;
    double sent;
};

class ChatRequestTest : public ::testing::TestWithParam<TemperatureCase> { };

TEST_P(ChatRequestTest, SendsInstructionsPromptAndClampedTemperature)
{
    ModelServer model;
    const auto [name, temperature, sent] = GetParam();
    model.answer = [](const QString&) { return FakeHttpServer::Response { 200, chatAnswer(QStringLiteral("\n1. One\n\n2. Two\n")) }; };
    const Expected<IntelligenceResult> result = run(Action::summarize, QStringLiteral("  Some notes.\n"), model.settings(temperature));
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result->title, QStringLiteral("AI Summary"));
    // Numbered lines come back as bullets and the blank lines around them are gone.
    EXPECT_EQ(result->text, QStringLiteral("• One\n• Two"));

    ASSERT_EQ(model.chats().size(), 1);
    const QJsonObject body = json(model.chats().first().body);
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("llama3.2:3b"));
    // Compared as a JSON value because a missing key is undefined and so differs from false;
    // `toBool()` would turn both into false.
    EXPECT_EQ(body.value(QStringLiteral("stream")), QJsonValue(false));
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("role")).toString(), QStringLiteral("system"));
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("content")).toString(),
        instructionsText(AIResponseDetail::balanced));
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("role")).toString(), QStringLiteral("user"));
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("content")).toString(),
        prompt(Action::summarize, QStringLiteral("Some notes.")));
    // The -9 stands in for a missing temperature. With the usual default of 0, the case that
    // expects 0.0 would pass even if nothing had been sent.
    EXPECT_DOUBLE_EQ(body.value(QStringLiteral("options")).toObject().value(QStringLiteral("temperature")).toDouble(-9), sent);
}

INSTANTIATE_TEST_SUITE_P(Temperatures, ChatRequestTest,
    ::testing::Values(TemperatureCase { "above_two_sends_two", 3.5, 2.0 },
        TemperatureCase { "below_zero_sends_zero", -1.0, 0.0 }, TemperatureCase { "in_range_as_stored", 0.7, 0.7 }),
    test::caseName);

// `arrange` breaks or changes the server or the endpoint before the check; an empty `message`
// means the model is usable.
struct AvailabilityCase {
    const char* name;
    std::function<void(FakeHttpServer&, LanguageModelEndpoint&)> arrange;
    // %1: the server's address.
    std::optional<QString> message;
};

class AvailabilityTest : public ::testing::TestWithParam<AvailabilityCase> { };

TEST_P(AvailabilityTest, TellsTheUserWhatIsMissing)
{
    ModelServer model;
    // Taken before `arrange` runs, so the address is still known when a case stops the server.
    LanguageModelEndpoint endpoint = model.settings().endpoint;
    GetParam().arrange(model.server, endpoint);
    const QString address = endpoint.serverURL.toDisplayString(QUrl::StripTrailingSlash);
    IntelligenceService service(std::make_shared<OllamaLanguageModel>());
    // The outer optional is empty only when the check timed out. The filler text keeps that apart
    // from an empty message, which means all is well.
    const std::optional<QString> message = finish(service.userMessage(endpoint)).value_or(QStringLiteral("no end"));
    const std::optional<QString> expected = GetParam().message ? std::optional(GetParam().message->arg(address)) : std::nullopt;
    EXPECT_EQ(message, expected);
}

// Status decides the wording: 503 counts as still preparing, while 500 and a 200 that carries HTML
// both count as unavailable.
INSTANTIATE_TEST_SUITE_P(Servers, AvailabilityTest,
    ::testing::Values(
        AvailabilityCase { "installed", [](auto&, auto&) {}, std::nullopt },
        AvailabilityCase { "installed_as_latest",
            [](FakeHttpServer& server, LanguageModelEndpoint& endpoint) {
                // An installed name tagged `:latest` has to match an endpoint that gives the name
                // without a tag.
                server.setResponse(QStringLiteral("/api/tags"), { 200, R"({"models":[{"name":"mistral:latest"}]})" });
                endpoint.modelName = QStringLiteral("mistral");
            },
            std::nullopt },
        AvailabilityCase { "address_off_this_computer",
            [](auto&, LanguageModelEndpoint& endpoint) { endpoint.serverURL = QUrl(QStringLiteral("http://192.168.1.20:11434")); },
            QStringLiteral("The local AI model is not supported outside this computer.") },
        AvailabilityCase { "nothing_answers", [](FakeHttpServer& server, auto&) { server.stopListening(); },
            QStringLiteral("Turn on the local model server at %1 to use this action.") },
        AvailabilityCase { "model_not_installed",
            [](FakeHttpServer& server, auto&) { server.setResponse(QStringLiteral("/api/tags"), { 200, R"({"models":[]})" }); },
            QStringLiteral("The local AI model llama3.2:3b is not installed on this computer yet.") },
        AvailabilityCase { "server_still_loading",
            [](FakeHttpServer& server, auto&) { server.setResponse(QStringLiteral("/api/tags"), { 503, R"({"error":"loading"})" }); },
            QStringLiteral("The local AI model is still preparing on this computer.") },
        AvailabilityCase { "server_fails",
            [](FakeHttpServer& server, auto&) { server.setResponse(QStringLiteral("/api/tags"), { 500, "{}" }); },
            QStringLiteral("The local AI model is unavailable right now.") },
        AvailabilityCase { "not_a_model_server",
            [](FakeHttpServer& server, auto&) { server.setResponse(QStringLiteral("/api/tags"), { 200, "<html>", "text/html" }); },
            QStringLiteral("The local AI model is unavailable right now.") }),
    test::caseName);

// The chat path would answer here, so the failure can come only from the empty model list.
TEST(IntelligenceRun, UnusableModelFailsBeforeAnyCall)
{
    ModelServer model;
    model.server.setResponse(QStringLiteral("/api/tags"), { 200, R"({"models":[]})" });
    const Expected<IntelligenceResult> result = run(Action::rewrite, QStringLiteral("text"), model.settings());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), IntelligenceError::unavailable(
        QStringLiteral("The local AI model llama3.2:3b is not installed on this computer yet.")));
    // Asked twice, as the second answer is the one shown; nothing was sent to the model.
    EXPECT_EQ(model.server.requestedPaths(), QStringList(2, QStringLiteral("/api/tags")));
}

TEST(IntelligenceRun, BlankInputAndExtractedTextNeverReachTheModel)
{
    ModelServer model;
    // With nobody listening, any outcome that needed the model would be an unavailable error.
    // Blank input must therefore be rejected before the availability check, and extraction must
    // succeed without a server.
    model.server.stopListening();
    const Expected<IntelligenceResult> blank = run(Action::summarize, QStringLiteral(" \n\t\n "), model.settings());
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error(), IntelligenceError::emptyInput());
    EXPECT_EQ(blank.error().message, QStringLiteral("This clip does not contain enough text for the local AI model."));

    // Holds markup, a run of blank lines and 15017 characters, more than the 12000 one call takes.
    // Getting it back unchanged shows that only the outer whitespace is trimmed, with no clean-up
    // and no cut.
    const QString recognised = QStringLiteral("**Invoice** 42\n\n\n") + words(15000);
    const Expected<IntelligenceResult> extracted = run(Action::extractText, QStringLiteral("\n ") + recognised + QStringLiteral(" \n"), model.settings());
    ASSERT_TRUE(extracted);
    EXPECT_EQ(extracted->title, QStringLiteral("Extracted Text"));
    EXPECT_EQ(extracted->text, recognised);
}

struct LengthCase {
    const char* name;
    Action action;
    qsizetype inputLength;
    bool analyzeFullDocuments;
    // Counts chat requests, including the merge: 12001 characters make two parts plus one merge,
    // so 3.
    qsizetype expectedCalls;
};

class InputLengthTest : public ::testing::TestWithParam<LengthCase> { };

TEST_P(InputLengthTest, LongDocumentsGoInPartsOnlyForDocumentActionsWhenAskedTo)
{
    const LengthCase& c = GetParam();
    ModelServer model;
    const QString input = words(c.inputLength);
    ASSERT_TRUE(run(c.action, input, model.settings(0.7, c.analyzeFullDocuments)));
    const auto chats = model.chats();
    ASSERT_EQ(chats.size(), c.expectedCalls);
    if (c.expectedCalls == 1) {
        // `left` returns the whole text when it is exactly 12000 long, so one expectation covers
        // both the uncut and the cut inputs.
        EXPECT_EQ(promptOf(chats.first()), prompt(c.action, input.left(12000)));
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputLengthTest,
    ::testing::Values(LengthCase { "exactly_twelve_thousand_in_one_call", Action::summarizeDocument, 12000, true, 1 },
        LengthCase { "one_more_in_two_parts_and_a_merge", Action::extractKeyPoints, 12001, true, 3 },
        LengthCase { "parts_switched_off_cut_to_the_limit", Action::summarizeDocument, 20000, false, 1 },
        LengthCase { "other_actions_always_cut", Action::summarize, 20000, true, 1 }),
    test::caseName);

TEST(LongDocument, PartsThenAMergeOfTheAnswersThatSaidSomething)
{
    ModelServer model;
    model.answer = [](const QString& prompt) {
        // The merge prompt has none of the part markers below, so it falls through to this answer.
        QString answer = QStringLiteral("• merged");
        if (prompt.contains(QStringLiteral("Document part 1 of 3.")))
            answer = QStringLiteral("  \n ");
        else if (prompt.contains(QStringLiteral("Document part 2 of 3.")))
            answer = QStringLiteral("• second\n\n• more");
        else if (prompt.contains(QStringLiteral("Document part 3 of 3.")))
            answer = QStringLiteral("• third");
        return FakeHttpServer::Response { 200, chatAnswer(answer) };
    };
    // The last two paragraphs would fit one call together (8000 + 2 + 3000 = 11002), yet three
    // parts are expected, so parts aren't filled up to the 12000 limit.
    const QString document = words(8000) + QStringLiteral("\r\n\r\n") + words(8000) + QStringLiteral("\n\n") + words(3000);
    const Expected<IntelligenceResult> result = run(Action::extractActionItems, document, model.settings());
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result->text, QStringLiteral("• merged"));

    const auto chats = model.chats();
    // Three parts and a merge. The part with the blank answer still costs a call.
    ASSERT_EQ(chats.size(), 4);
    EXPECT_EQ(promptOf(chats[1]),
        prompt(Action::extractActionItems,
            QStringLiteral("Document part 2 of 3.\nAnalyze only this part. Preserve names, numbers, dates, decisions, "
                           "and action items.\n\n")
                + words(8000)));
    // The blank first answer is left out, but the others keep their own numbers, 2 and 3, instead
    // of being renumbered. The empty line inside the second answer has also been removed.
    EXPECT_EQ(promptOf(chats[3]),
        prompt(Action::extractActionItems,
            QStringLiteral("These are partial analyses from a longer document.\nCombine them into one final answer.\n"
                           "Remove duplicates, preserve important details from later parts, and do not mention that "
                           "the document was chunked.\n\nPart 2:\n• second\n• more\n\nPart 3:\n• third")));
}

TEST(LongDocument, AFailingPartEndsTheAnalysis)
{
    ModelServer model;
    model.answer = [](const QString& prompt) {
        // Leaves out the total, so the test doesn't depend on how many parts 30000 characters
        // make.
        if (prompt.contains(QStringLiteral("Document part 2 of")))
            return FakeHttpServer::Response { 500, R"({"error":"model runner crashed"})" };
        return FakeHttpServer::Response { 200, chatAnswer(QStringLiteral("• ok")) };
    };
    const Expected<IntelligenceResult> result = run(Action::summarizeDocument, words(30000), model.settings());
    ASSERT_FALSE(result);
    // The server's own error text reaches the user, unlike a 500 on the model list, which gives a
    // general message.
    EXPECT_EQ(result.error().message, QStringLiteral("model runner crashed"));
    // The first part and the failing second one; no later part and no merge follow.
    EXPECT_EQ(model.chats().size(), 2);
}
