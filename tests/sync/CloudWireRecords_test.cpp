/*
 * Pins down the JSON that sync records are written as and the rules for reading it back. Two
 * sample clips, one full and one sparse, feed helpers that encode a record, list its keys as
 * written, or encode, decode and encode again. The first tests check output: key order, escaping,
 * exact numbers and refusal of non-finite values. Parameterised suites then vary a single part of
 * a body that decodes and check whether the reader accepts it. The last tests cover revision
 * ordering, the stricter check an envelope gets beyond decoding, and the wording of errors. The
 * samples are built afresh on each call, so a test can alter its copy freely.
 */
#include "model/CloudSyncError.h"
#include "sync/CloudChunk.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudWireValues.h"

#include <QRegularExpression>
#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace vorlen;

namespace {

// Written in upper case without braces; the decoding cases further down respell this same id in
// lower case and with braces.
const QUuid clipID = QUuid::fromString(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));

// Fills in every optional field, so that encoding it writes the optional keys too. The strings
// carry a solidus, quotes, a newline and non-ASCII letters, which all need care in JSON. Several
// tests pick out parts by position, so reordering the lists here changes what they check.
CloudClip fullClip()
{
    CloudClip clip;
    clip.id = clipID;
    clip.kindRaw = "link";
    clip.createdAt = Date { 700000000.125 };
    clip.updatedAt = Date { 700000123.5 };
    clip.sortKey = 0.1;
    clip.fingerprintValue = "ab12";
    clip.customTitle = QStringLiteral("Docs / Guide");
    clip.previewTitle = QStringLiteral("Guide \"quoted\"\n");
    clip.previewSubtitle = QStringLiteral("https://example.org/a/b");
    // Larger than 4,294,967,295, so a byte count squeezed into 32 bits anywhere on the way would
    // come back changed.
    clip.payloadByteCount = 5'000'000'000;
    // Zero and a negative number are ordinary values here: both must be written and read back, not
    // treated as absent.
    clip.width = 0;
    clip.height = -1;
    clip.categoryRaw = "history";
    clip.isFavorite = true;
    clip.sourceBundleIdentifier = QStringLiteral("org.mozilla.firefox");
    clip.sourceName = QStringLiteral("Firefox — Zürich");
    clip.sourceIcon = ClipPayloadRef { "source-ff.png", 812 };
    // The first entry has no suggested filename and the second has one, so both forms of that
    // optional are encoded. The key order test takes entry 1 because it needs the optional key to
    // appear.
    clip.representations = {
        { "text/uri-list", ClipRepresentationRole::url, { "A.url", 23 }, std::nullopt },
        { "text/html", ClipRepresentationRole::html, { "B.html", 99 }, QStringLiteral("page.html") },
    };
    clip.portableFiles = { CloudPortableFile { { "A.url", 23 }, { "C.zip", 4096 }, "report.pdf" } };
    return clip;
}

// Leaves the optional fields and both lists unset. Its text values must not contain "null" or the
// name of an optional key, because a later test searches the raw bytes for those words.
CloudClip bareClip()
{
    CloudClip clip;
    clip.id = clipID;
    clip.kindRaw = "text";
    clip.fingerprintValue = "f";
    clip.previewTitle = "t";
    clip.categoryRaw = "history";
    clip.sourceName = "Unknown";
    return clip;
}

// The keys of every object in the document, in the order they are written.
QStringList writtenKeys(const QByteArray& json)
{
    QStringList keys;
    // Scans the raw text because parsing into a QJsonObject would sort the keys and hide the order
    // they were written in. Nested keys follow their parent's key in one flat list. The pattern
    // needs the colon right after the closing quote, so it relies on compact output. A quoted word
    // inside a string value does not match, since a backslash stands before its closing quote.
    static const QRegularExpression key(QStringLiteral("\"([A-Za-z]+)\":"));
    for (const QRegularExpressionMatch& match : key.globalMatch(QString::fromUtf8(json)))
        keys.append(match.captured(1));
    return keys;
}

template <class T>
QByteArray encoded(const T& value)
{
    Expected<QByteArray> bytes = encodeSortedJSONValue(value);
    // A failed encoding is recorded but does not stop the test, because the fatal ASSERT form
    // cannot be used in a function that returns a value. The caller then goes on with empty bytes.
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(QByteArray());
}

// Encode, decode, encode: the value comes back and so do the bytes.
template <class T>
void expectRoundTrip(const T& value)
{
    const QByteArray first = encoded(value);
    Expected<T> decoded = decodeSortedJSON<T>(first);
    // ASSERT returns from this helper only, which keeps the lines below from dereferencing a
    // missing value; the calling test carries on with its next record.
    ASSERT_TRUE(decoded.has_value()) << first.constData();
    EXPECT_TRUE(*decoded == value) << first.constData();
    // Stricter than comparing the values alone: two doubles such as 0.0 and -0.0 are equal yet
    // could be written differently.
    EXPECT_EQ(encoded(*decoded), first);
}

} // namespace

TEST(CloudWireRecords, EveryRecordRoundTripsByteForByte)
{
    expectRoundTrip(fullClip());
    expectRoundTrip(bareClip());
    // The two folders differ in having a custom colour or not, and use a date before the reference
    // date, a fractional sort key and a negative integer.
    expectRoundTrip(CloudFolder { ClipCategory { "f-1", "Receipts / 2024", ClipFolderColor::teal, QStringLiteral("#102030") }, 3, 3072.25, Date { -1.5 } });
    expectRoundTrip(CloudFolder { ClipCategory { "f-2", "Plain", ClipFolderColor::indigo, std::nullopt }, -7, 0, Date {} });
    expectRoundTrip(CloudLegacyDeletion { "ab12", Date { 700000000.000001 } });
    expectRoundTrip(CloudChunk { { "X.png", 8'388'609 }, 1 });
    // The body is itself an encoded clip, carried as opaque bytes, so its quotes and non-ASCII
    // letters must pass through the envelope untouched.
    expectRoundTrip(CloudEnvelope { 2, { 1'700'000'000'000, "A8F1-writer" }, true, encoded(fullClip()) });
    expectRoundTrip(CloudEnvelope { 3, { -1, "" }, false, QByteArray() });
    expectRoundTrip(CloudRevision { std::numeric_limits<qint64>::min(), "B" });
    expectRoundTrip(CloudPortableFile { { "A.url", 23 }, { "C.zip", 4096 }, "a/b.pdf" });

    // The nested values read back through their own readers.
    const ClipRepresentation representation = fullClip().representations[1];
    const QByteArray bytes = toSortedJson(representation).encode().value();
    EXPECT_EQ(decodeJsonValue<ClipRepresentation>(bytes), representation);
    const QByteArray list = encodeSortedJSONRepresentations(fullClip().representations).value();
    EXPECT_EQ(decodeRepresentations(list), fullClip().representations);
}

TEST(CloudWireRecords, KeysAreWrittenInAscendingOrderAtEveryLevel)
{
    EXPECT_EQ(QString::fromUtf8(encoded(CloudRevision { 5, "W" })), R"({"counter":5,"writer":"W"})");
    // "counter" and "writer" stand between "revision" and "version" because they belong to the
    // nested object; order is ascending within each object, not over the flat list. The body "{}"
    // travels as the Base64 text "e30=", so it adds no keys of its own.
    EXPECT_EQ(writtenKeys(encoded(CloudEnvelope { 2, { 5, "W" }, false, "{}" })),
        QStringList({ "body", "deleted", "revision", "counter", "writer", "version" }));
    EXPECT_EQ(writtenKeys(encoded(CloudFolder { ClipCategory { "f", "F", ClipFolderColor::red, QStringLiteral("#FF0000") }, 1, 2, Date { 3 } })),
        QStringList({ "category", "colorName", "customColorHex", "displayName", "id", "sortKey", "sortOrder", "updatedAt" }));
    EXPECT_EQ(writtenKeys(encoded(CloudLegacyDeletion { "v", Date { 1 } })), QStringList({ "deletedAt", "value" }));
    EXPECT_EQ(writtenKeys(encoded(CloudChunk { { "X", 1 }, 0 })), QStringList({ "index", "payload", "byteCount", "fileName" }));

    CloudClip clip = fullClip();
    // One representation and no portable files keep the expected list short, with each nested
    // object appearing once.
    clip.representations = { clip.representations[1] };
    clip.portableFiles.clear();
    EXPECT_EQ(writtenKeys(encoded(clip)),
        QStringList({ "categoryRaw", "createdAt", "customTitle", "fingerprintValue", "height", "id", "isFavorite", "kindRaw",
            "payloadByteCount", "portableFiles", "previewSubtitle", "previewTitle", "representations", "payload", "byteCount",
            "fileName", "role", "suggestedFilename", "typeIdentifier", "sortKey", "sourceBundleIdentifier", "sourceIcon",
            "byteCount", "fileName", "sourceName", "updatedAt", "width" }));
    EXPECT_EQ(writtenKeys(encoded(fullClip().portableFiles[0])),
        QStringList({ "archive", "byteCount", "fileName", "name", "urlPayload", "byteCount", "fileName" }));

    // Optional fields without a value leave their keys out; nothing is null.
    const QByteArray bare = encoded(bareClip());
    for (const char* key : { "customTitle", "sourceBundleIdentifier", "sourceIcon", "null" })
        EXPECT_FALSE(bare.contains(key)) << key;
    // The empty list has to be written out, because the reader refuses a clip whose
    // "portableFiles" key is missing.
    EXPECT_TRUE(bare.contains(R"("portableFiles":[])"));
}

TEST(CloudWireRecords, WritesOneCompactCanonicalForm)
{
    const QByteArray json = encoded(CloudLegacyDeletion { QStringLiteral("a/b \"c\"\\ \t\x01 é 😀 \xDC00"), Date { 1 } });
    EXPECT_EQ(json, QByteArray(R"({"deletedAt":1,"value":"a\/b \"c\"\\ \t\u0001 )") + "é 😀 " + R"(\udc00"})");
    // The lone surrogate survives the trip, so the bytes do too.
    expectRoundTrip(CloudLegacyDeletion { QString(QChar(0xD800)), Date {} });

    // Both spellings of the solidus read.
    for (const char* text : { R"({"deletedAt":0,"value":"x\/y"})", R"({"deletedAt":0,"value":"x/y"})" })
        EXPECT_EQ(CloudLegacyDeletion::decode(text)->value, "x/y") << text;

    // Bytes as padded standard Base64 (its solidus escaped like any other).
    const CloudEnvelope envelope { 2, { 7, "W" }, false, QByteArray("\xfb\xff", 2) };
    // The bytes FB FF split into the six-bit groups 62, 63 and 60, which are "+", "/" and "8", and
    // one "=" pads the rest. Two bytes are thus enough to show the standard alphabet, the padding
    // and the escaped solidus.
    EXPECT_EQ(encoded(envelope), R"({"body":"+\/8=","deleted":false,"revision":{"counter":7,"writer":"W"},"version":2})");
    EXPECT_EQ(encoded(envelope), encoded(envelope));

    // A date one second after the reference date is the number 1, and back.
    EXPECT_EQ(CloudLegacyDeletion::decode(R"({"deletedAt":1,"value":""})")->deletedAt, Date { 1 });
}

TEST(CloudWireRecords, NumbersReadBackToTheSameBits)
{
    // Mixes the extremes of the type with values that need many digits, and with whole numbers too
    // large for exact integer steps or for qint64, such as 2 to the power 63.
    const double doubles[] = { 0.1, 1e308, -1e308, std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), 700000000.123456789, -978307200.000001,
        1.0 / 3.0, 9007199254740993.0, 9223372036854775808.0, 1e21, 123456789012.0, 2.5e-8 };
    for (const double value : doubles) {
        const CloudFolder folder { ClipCategory { "f", "F", ClipFolderColor::gray, std::nullopt }, 0, value, Date { value } };
        const Expected<CloudFolder> read = CloudFolder::decode(encoded(folder));
        ASSERT_TRUE(read.has_value()) << value;
        // Compares bit patterns so that a difference in the last binary digit fails. Each value
        // goes through both a plain number and a date, as the two fields could be written by
        // different code.
        EXPECT_EQ(std::bit_cast<quint64>(read->sortKey), std::bit_cast<quint64>(value)) << encoded(folder).constData();
        EXPECT_EQ(std::bit_cast<quint64>(read->updatedAt.secondsSinceReferenceDate), std::bit_cast<quint64>(value));
    }
    // Negative zero equals zero, so it must encode like zero.
    CloudLegacyDeletion zero { "z", Date { 0.0 } };
    CloudLegacyDeletion negativeZero { "z", Date { -0.0 } };
    EXPECT_EQ(encoded(negativeZero), encoded(zero));

    // 64-bit integers never pass through a double.
    const qint64 integers[] = { std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(), 9007199254740993, -1, 0 };
    for (const qint64 value : integers) {
        const CloudRevision revision { value, "W" };
        EXPECT_EQ(CloudRevision::fromJson(QJsonDocument::fromJson(encoded(revision)).object())->counter, value);
    }
}

TEST(CloudWireRecords, NonFiniteNumbersFailTheEncoding)
{
    // JSON has no notation for NaN or infinity, so the encoder must return an error instead of
    // bytes. The clip tries this in a plain number and the deletion in a date.
    for (const double value : { std::nan(""), double(INFINITY), -double(INFINITY) }) {
        CloudClip clip = bareClip();
        clip.sortKey = value;
        const Expected<QByteArray> bytes = encodeSortedJSONClip(clip);
        ASSERT_FALSE(bytes.has_value()) << value;
        EXPECT_EQ(bytes.error().code, "invalidValue");
        EXPECT_FALSE(encodeSortedJSONDeletion(CloudLegacyDeletion { "v", Date { value } }).has_value());
    }
}

TEST(CloudWireRecords, TheEncoderFamilyWritesArraysDeterministically)
{
    // The names go in as b, a, c and come out sorted, so the order in which a caller gathered them
    // does not affect the bytes.
    EXPECT_EQ(encodeSortedJSONCollection({ "b.json", "a.json", "c/d.json" }).value(), R"(["a.json","b.json","c\/d.json"])");
    EXPECT_EQ(encodeSortedJSONCollection({}).value(), "[]");
    // This array keeps the caller's order: sorting would put the empty string before "AA==". The
    // explicit length 1 is needed, since the zero byte would otherwise end the literal and give an
    // empty array.
    EXPECT_EQ(encodeSortedJSONDataArray({ QByteArray("\x00", 1), QByteArray() }).value(), R"(["AA==",""])");
    EXPECT_EQ(encodeSortedJSONRepresentations({}).value(), "[]");
}

// One row of a decoding table: a complete JSON text and whether it must be accepted. The name
// becomes part of the test's name, so it has to be unique within its suite and made of letters,
// digits or underscores.
struct DecodingCase {
    const char* name;
    QByteArray json;
    bool decodes;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. Parameters are then shown by name and not as a dump of the object.
void PrintTo(const DecodingCase& c, std::ostream* os) { *os << c.name; }

class ClipBodyDecoding : public ::testing::TestWithParam<DecodingCase> { };

// A clip body as written, with one key's JSON text replaced (or removed when
// `value` is null, or added when the key is new).
QByteArray bodyWith(const char* key, const char* value)
{
    // Starting from a body that decodes means a refusal can be put down to the one changed key. Qt
    // writes the result, so its escaping may differ from the encoder's, which the reader has to
    // tolerate.
    QJsonObject object = QJsonDocument::fromJson(encoded(fullClip())).object();
    // A null pointer removes the key, while the text "null" stores a JSON null; the cases use both
    // to tell a missing field from an empty one. Replacement text is wrapped in brackets because
    // QJsonDocument parses only an array or object at the top level: "1.5" is parsed as "[1.5]"
    // and element 0 is taken.
    if (!value)
        object.remove(QLatin1String(key));
    else
        object.insert(QLatin1String(key), QJsonDocument::fromJson(QByteArray("[") + value + "]").array().at(0));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST_P(ClipBodyDecoding, FollowsTheReadingRules)
{
    const Expected<CloudClip> clip = CloudClip::decode(GetParam().json);
    EXPECT_EQ(clip.has_value(), GetParam().decodes) << GetParam().json.constData();
    if (!clip) {
        // Whatever the defect, the caller sees the same error, so malformed JSON and a bad field
        // cannot be told apart by it.
        EXPECT_EQ(clip.error(), CloudSyncError::invalidRecord());
    }
}

// Optional fields may be null or missing, but required ones may be neither, and the lists count as
// required. Unknown keys and unknown kinds are accepted, whereas an unknown role refuses the whole
// clip. Numbers are not converted: a string, a fraction for an integer, or 9223372036854775808,
// one above the qint64 maximum, all fail. The braced id is refused although QUuid::fromString
// accepts that spelling, so the reader cannot rely on that call alone.
INSTANTIATE_TEST_SUITE_P(Cases, ClipBodyDecoding,
    ::testing::Values(
        DecodingCase { "asWritten", encoded(fullClip()), true },
        DecodingCase { "extraKeyFromANewerVersion", bodyWith("futureField", R"({"x":1})"), true },
        DecodingCase { "optionalNull", bodyWith("customTitle", "null"), true },
        DecodingCase { "optionalIconNull", bodyWith("sourceIcon", "null"), true },
        DecodingCase { "optionalMissing", bodyWith("sourceBundleIdentifier", nullptr), true },
        DecodingCase { "unknownKindIsText", bodyWith("kindRaw", R"("hologram")"), true },
        DecodingCase { "integralDate", bodyWith("createdAt", "1"), true },
        DecodingCase { "missingPortableFiles", bodyWith("portableFiles", nullptr), false },
        DecodingCase { "missingRepresentations", bodyWith("representations", nullptr), false },
        DecodingCase { "missingId", bodyWith("id", nullptr), false },
        DecodingCase { "requiredNull", bodyWith("previewTitle", "null"), false },
        DecodingCase { "lowerCaseId", bodyWith("id", R"("1b4e28ba-2fa1-11d2-883f-0016d3cca427")"), true },
        DecodingCase { "bracedId", bodyWith("id", R"("{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}")"), false },
        DecodingCase { "notAnId", bodyWith("id", R"("clip-1")"), false },
        DecodingCase { "unknownRole", bodyWith("representations",
            R"([{"payload":{"byteCount":1,"fileName":"A"},"role":"hologram","typeIdentifier":"x"}])"), false },
        DecodingCase { "iconOfWrongType", bodyWith("sourceIcon", R"("source.png")"), false },
        DecodingCase { "stringForNumber", bodyWith("sortKey", R"("0.1")"), false },
        DecodingCase { "fractionForInteger", bodyWith("width", "1.5"), false },
        DecodingCase { "integerBeyond64Bits", bodyWith("payloadByteCount", "9223372036854775808"), false },
        DecodingCase { "numberForBoolean", bodyWith("isFavorite", "1"), false },
        DecodingCase { "portableFileWithoutArchive", bodyWith("portableFiles",
            R"([{"name":"a","urlPayload":{"byteCount":1,"fileName":"A"}}])"), false },
        DecodingCase { "notJson", QByteArray("{\"id\":"), false },
        DecodingCase { "notAnObject", QByteArray("[]"), false }),
    [](const ::testing::TestParamInfo<DecodingCase>& info) { return std::string(info.param.name); });

// A suite of its own, because these rows go to a different decoder while sharing the row type.
class EnvelopeDecoding : public ::testing::TestWithParam<DecodingCase> { };

TEST_P(EnvelopeDecoding, FollowsTheReadingRules)
{
    EXPECT_EQ(CloudEnvelope::decode(GetParam().json).has_value(), GetParam().decodes) << GetParam().json.constData();
}

// Version 3 and counter -1 decode here; refusing them is left to validateForDrive, tested below.
// Base64 must be in its one standard spelling: "QQ" lacks padding, "-_8=" is the URL form of
// "+/8=", and the \n is a JSON escape that puts a real line break into the string.
// QByteArray::fromBase64 skips invalid characters by default, so strictness has to be requested.
INSTANTIATE_TEST_SUITE_P(Cases, EnvelopeDecoding,
    ::testing::Values(
        DecodingCase { "versionIsNotChecked", R"({"body":"","deleted":false,"revision":{"counter":1,"writer":"W"},"version":3})", true },
        DecodingCase { "emptyBody", R"({"body":"","deleted":true,"revision":{"counter":-1,"writer":""},"version":2})", true },
        DecodingCase { "unpaddedBase64", R"({"body":"QQ","deleted":false,"revision":{"counter":1,"writer":"W"},"version":2})", false },
        DecodingCase { "urlSafeBase64", R"({"body":"-_8=","deleted":false,"revision":{"counter":1,"writer":"W"},"version":2})", false },
        DecodingCase { "base64WithLineBreak", R"({"body":"QUFB\nQUFB","deleted":false,"revision":{"counter":1,"writer":"W"},"version":2})", false },
        DecodingCase { "missingRevision", R"({"body":"","deleted":false,"version":2})", false },
        DecodingCase { "revisionWithoutWriter", R"({"body":"","deleted":false,"revision":{"counter":1},"version":2})", false },
        DecodingCase { "counterAsString", R"({"body":"","deleted":false,"revision":{"counter":"1","writer":"W"},"version":2})", false },
        DecodingCase { "deletedAsNumber", R"({"body":"","deleted":0,"revision":{"counter":1,"writer":"W"},"version":2})", false }),
    [](const ::testing::TestParamInfo<DecodingCase>& info) { return std::string(info.param.name); });

TEST(CloudWireRecords, OtherBodiesRefuseWhatTheyCannotRead)
{
    // Each body has a single defect: an unknown colour name, a category without its id, and a
    // folder without its sort order.
    const char* refused[] = {
        R"({"category":{"colorName":"mauve","displayName":"F","id":"f"},"sortKey":0,"sortOrder":0,"updatedAt":0})",
        R"({"category":{"colorName":"red","displayName":"F"},"sortKey":0,"sortOrder":0,"updatedAt":0})",
        R"({"category":{"colorName":"red","displayName":"F","id":"f"},"sortKey":0,"updatedAt":0})",
    };
    for (const char* json : refused)
        EXPECT_FALSE(CloudFolder::decode(json).has_value()) << json;
    EXPECT_FALSE(CloudLegacyDeletion::decode(R"({"value":"v"})").has_value());
    EXPECT_FALSE(CloudChunk::decode(R"({"index":0,"payload":{"fileName":"X"}})").has_value());
    // Unknown keys are tolerated inside nested objects too, and a byte count of zero is valid.
    EXPECT_TRUE(CloudChunk::decode(R"({"index":0,"payload":{"byteCount":0,"fileName":"X","extra":true}})").has_value());
}

TEST(CloudWireRecords, RevisionsOrderByCounterThenWriter)
{
    struct Case {
        CloudRevision a;
        CloudRevision b;
        bool aBeforeB;
        bool bBeforeA;
    };
    // With equal counters the writer decides, so A1 comes before B0; otherwise the counter wins,
    // so 4 with writer Z precedes 5 with writer A. Identical revisions precede each other in
    // neither direction. The last row spans the whole qint64 range, where comparing by subtraction
    // would overflow.
    const Case cases[] = {
        { { 5, "A1" }, { 5, "B0" }, true, false },
        { { 4, "Z" }, { 5, "A" }, true, false },
        { { -1, "Z" }, { 0, "A" }, true, false },
        { { 5, "A" }, { 5, "A" }, false, false },
        { { std::numeric_limits<qint64>::min(), "" }, { std::numeric_limits<qint64>::max(), "" }, true, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.isOrderedBefore(c.b), c.aBeforeB) << c.a.counter << c.a.writer.toStdString();
        EXPECT_EQ(c.b.isOrderedBefore(c.a), c.bBeforeA);
        EXPECT_EQ(c.a <= c.b, c.aBeforeB || c.a == c.b);
        EXPECT_EQ(c.a > c.b, c.bBeforeA);
    }
}

TEST(CloudWireRecords, ReadersOfTheSyncFolderBoundTheCounter)
{
    struct Case {
        qint64 version;
        qint64 counter;
        bool accepted;
    };
    // The counter may run from 0 up to and including counterLimit, and the version must be exactly
    // 2. The rows on both sides of each bound fix where it lies.
    const Case cases[] = {
        { 2, 0, true },
        { 2, CloudRevision::counterLimit, true },
        { 2, CloudRevision::counterLimit + 1, false },
        { 2, std::numeric_limits<qint64>::max(), false },
        { 2, -1, false },
        { 3, 1, false },
        { 1, 1, false },
    };
    for (const Case& c : cases) {
        const CloudEnvelope envelope { c.version, { c.counter, "W" }, false, QByteArray() };
        // Checks an envelope already in memory, so this step is needed after decoding, which lets
        // other versions and negative counters through.
        const Expected<void> checked = envelope.validateForDrive();
        EXPECT_EQ(checked.has_value(), c.accepted) << c.version << " " << c.counter;
        if (!checked) {
            EXPECT_EQ(checked.error(), CloudSyncError::invalidRecord());
        }
    }
}

TEST(CloudWireRecords, ErrorTextsNameNoOtherPlatformService)
{
    const Error errors[] = { CloudSyncError::invalidRecord(), CloudSyncError::accountChanged(),
        CloudSyncError::storageUnavailable(), CloudSyncError::missingAsset(), CloudSyncError::unsupportedVersion() };
    // Matching is case-sensitive. The word boundaries limit the third alternative to whole words,
    // so a message containing "Machine" would still pass.
    static const QRegularExpression foreign(QStringLiteral("iCloud|Apple|\\bMacs?\\b|Keychain|macOS"));
    for (const Error& error : errors) {
        EXPECT_EQ(error.domain, "CloudSyncError");
        EXPECT_FALSE(error.description().isEmpty()) << error.code.toStdString();
        EXPECT_FALSE(foreign.match(error.description()).hasMatch()) << error.description().toStdString();
    }
}
