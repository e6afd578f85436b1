/*
 * Checks how a stored clip becomes the body that is sent and how a received body becomes a
 * snapshot again, along with the record names and payload chunks that go with it. storedClip
 * supplies a snapshot with its fields filled, which the tests turn into a ClipItem and then into a
 * CloudClip; the first test also sends that through encoding, decoding and makeSnapshot. The last
 * two tests need no clip: they pin down the hashed names and the limits on chunk indexes, payload
 * sizes and file names.
 */
#include "model/ClipItem.h"
#include "model/CloudSyncError.h"
#include "sync/CloudChunk.h"
#include "sync/CloudClip.h"
#include "sync/CloudRecordName.h"

#include <QRegularExpression>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Each call draws a new id, so a test that compares must keep the one snapshot it started from.
// The fractions .5 and .25 are exact in binary.
ClipItemSnapshot storedClip()
{
    ClipItemSnapshot snapshot;
    snapshot.id = QUuid::createUuid();
    snapshot.kindRaw = "image";
    snapshot.createdAt = Date { 700000000.5 };
    snapshot.updatedAt = Date { 700000100.25 };
    snapshot.sortKey = 700000100.25;
    snapshot.fingerprintValue = "9f86d081";
    snapshot.customTitle = QStringLiteral("Screenshot of the build");
    snapshot.previewTitle = "Screenshot";
    snapshot.previewSubtitle = "1280 × 720";
    // The sum of the three representations below: 1000 + 30 + 204.
    snapshot.payloadByteCount = 1234;
    snapshot.width = 1280;
    snapshot.height = 720;
    snapshot.categoryRaw = "f-7";
    snapshot.isFavorite = true;
    snapshot.sourceBundleIdentifier = QStringLiteral("org.gnome.Screenshot");
    snapshot.sourceName = "Screenshot";
    // The length is given explicitly: one byte for \x89 and eight for the rest. The icon
    // references in the tests use the same 9.
    snapshot.sourceIconPNGData = QByteArray("\x89PNG icon", 9);
    snapshot.representationsData = encodeRepresentations({
        { "image/png", ClipRepresentationRole::png, { "A.png", 1000 }, std::nullopt },
        { "text/uri-list", ClipRepresentationRole::fileURL, { "B.url", 30 }, QStringLiteral("shot.png") },
        { "image/tiff", ClipRepresentationRole::tiff, { "C.tiff", 204 }, std::nullopt },
    });
    // Filled in so that the first test can show that it is left out of the body.
    snapshot.syncedPayloadsData = encodeSyncedPayloads({ SyncedClipPayload { "A.png", QByteArray("sealed") } });
    return snapshot;
}

} // namespace

TEST(CloudClipConversion, AClipSurvivesTheTripThroughItsBody)
{
    const ClipItemSnapshot stored = storedClip();
    const auto clip = ClipItem::initFromSnapshot(stored);
    const ClipPayloadRef icon { "source-abc.png", 9 };

    // The body takes the icon as a reference to a file, passed in by the caller, and not as the
    // image bytes the clip holds.
    const CloudClip body = CloudClip::initFromClipItem(*clip, icon);
    EXPECT_EQ(body.sourceIcon, icon);
    EXPECT_TRUE(body.portableFiles.isEmpty());
    const Expected<CloudClip> received = CloudClip::decode(encodeSortedJSONClip(body).value());
    ASSERT_TRUE(received.has_value());
    const ClipItemSnapshot rebuilt = received->makeSnapshot();

    // The 16 scalar fields and the representations come back; the icon image,
    // the carried payloads and the sealed files do not travel in the body.
    ClipItemSnapshot expected = stored;
    expected.sourceIconPNGData = std::nullopt;
    expected.syncedPayloadsData = std::nullopt;
    // The encoded list is taken over from the result, so the comparison of the whole snapshot does
    // not depend on how the list is written; its content is compared decoded, just below.
    expected.representationsData = rebuilt.representationsData;
    EXPECT_EQ(rebuilt, expected);
    EXPECT_EQ(decodeRepresentations(rebuilt.representationsData), clip->representations());
    EXPECT_TRUE(rebuilt.encryptedPayloadsByFileName.isEmpty());
    EXPECT_EQ(ClipItem::initFromSnapshot(rebuilt)->representations(), clip->representations());
}

TEST(CloudClipConversion, AnUnreadableRepresentationListGivesABodyWithout)
{
    ClipItemSnapshot stored = storedClip();
    stored.representationsData = "not json";
    const CloudClip body = CloudClip::initFromClipItem(*ClipItem::initFromSnapshot(stored), std::nullopt);
    EXPECT_TRUE(body.representations.isEmpty());
    // The unreadable text is not carried along: what comes back is a valid empty list.
    EXPECT_EQ(body.makeSnapshot().representationsData, "[]");
}

TEST(CloudClipConversion, PayloadReferencesListWhatTheBodyNeeds)
{
    CloudClip body = CloudClip::initFromClipItem(*ClipItem::initFromSnapshot(storedClip()), ClipPayloadRef { "source-abc.png", 9 });
    // The representations come first in their own order, and the icon follows last.
    const QList<ClipPayloadRef> expected { { "A.png", 1000 }, { "B.url", 30 }, { "C.tiff", 204 }, { "source-abc.png", 9 } };
    EXPECT_EQ(body.payloadReferences(), expected);

    // A portable file adds its archive, not its URL payload (that is one of
    // the representations); a reference named twice is listed twice.
    body.sourceIcon = std::nullopt;
    body.portableFiles = { CloudPortableFile { { "B.url", 30 }, { "D.zip", 77 }, "shot.png" },
        CloudPortableFile { { "B.url", 30 }, { "D.zip", 77 }, "shot.png" } };
    // Three representations and two archives. B.url is not added again for the portable files,
    // while D.zip appears once for each of them, so a caller who wants each file once must drop
    // the repeats.
    const QList<ClipPayloadRef> withFiles { { "A.png", 1000 }, { "B.url", 30 }, { "C.tiff", 204 }, { "D.zip", 77 }, { "D.zip", 77 } };
    EXPECT_EQ(body.payloadReferences(), withFiles);
}

TEST(CloudClipConversion, EveryFieldTakesPartInEquality)
{
    const CloudClip base = CloudClip::initFromClipItem(*ClipItem::initFromSnapshot(storedClip()), ClipPayloadRef { "i.png", 9 });
    // Each change touches one field, and its name is printed when equality misses it. Some are
    // deliberately slight: 1e-6 seconds is still several steps of a double near 700000000, and the
    // empty bundle identifier is a value that is present, not a missing one. The changes to the
    // icon and the representations need a base that has an icon and at least two representations.
    const std::pair<const char*, std::function<void(CloudClip&)>> changes[] = {
        { "id", [](CloudClip& c) { c.id = QUuid::createUuid(); } },
        { "kindRaw", [](CloudClip& c) { c.kindRaw = "text"; } },
        { "createdAt", [](CloudClip& c) { c.createdAt.secondsSinceReferenceDate += 1e-6; } },
        { "updatedAt", [](CloudClip& c) { c.updatedAt.secondsSinceReferenceDate += 1; } },
        { "sortKey", [](CloudClip& c) { c.sortKey += 1; } },
        { "fingerprintValue", [](CloudClip& c) { c.fingerprintValue += "0"; } },
        { "customTitle", [](CloudClip& c) { c.customTitle = std::nullopt; } },
        { "previewTitle", [](CloudClip& c) { c.previewTitle += "!"; } },
        { "previewSubtitle", [](CloudClip& c) { c.previewSubtitle.clear(); } },
        { "payloadByteCount", [](CloudClip& c) { c.payloadByteCount += 1; } },
        { "width", [](CloudClip& c) { c.width += 1; } },
        { "height", [](CloudClip& c) { c.height += 1; } },
        { "categoryRaw", [](CloudClip& c) { c.categoryRaw = "history"; } },
        { "isFavorite", [](CloudClip& c) { c.isFavorite = !c.isFavorite; } },
        { "sourceBundleIdentifier", [](CloudClip& c) { c.sourceBundleIdentifier = QString(); } },
        { "sourceName", [](CloudClip& c) { c.sourceName += " "; } },
        { "sourceIconFile", [](CloudClip& c) { c.sourceIcon->fileName = "j.png"; } },
        { "sourceIconSize", [](CloudClip& c) { c.sourceIcon->byteCount = 10; } },
        { "representationOrder", [](CloudClip& c) { std::swap(c.representations[0], c.representations[1]); } },
        { "suggestedFilename", [](CloudClip& c) { c.representations[0].suggestedFilename = QStringLiteral("a.png"); } },
        { "portableFiles", [](CloudClip& c) { c.portableFiles.append(CloudPortableFile { { "B.url", 30 }, { "D.zip", 7 }, "d" }); } },
    };
    // Without this an isEqual that always says no would pass the whole loop.
    EXPECT_TRUE(CloudClip::isEqual(base, base));
    for (const auto& [field, change] : changes) {
        // A new copy each time, so that changes do not add up and hide a field that is not
        // compared.
        CloudClip changed = base;
        change(changed);
        EXPECT_FALSE(CloudClip::isEqual(base, changed)) << field;
        EXPECT_FALSE(CloudClip::isEqual(changed, base)) << field;
    }
    // NaN differs from itself, so a body holding one is not even equal to itself: the sort key is
    // compared as a number, not by its bits.
    CloudClip notANumber = base;
    notANumber.sortKey = std::nan("");
    EXPECT_FALSE(CloudClip::isEqual(notANumber, notANumber));
}

TEST(CloudClipConversion, NamesHashTheirValue)
{
    static const QRegularExpression shape(QStringLiteral("^folder-[0-9a-f]{64}$"));
    const QString folder = prefixedSha256Name("folder", "f-1");
    EXPECT_TRUE(shape.match(folder).hasMatch()) << folder.toStdString();
    // mid(7) drops "folder-", which leaves the bare hash. It is the same under another prefix, so
    // only the value is hashed and the prefix alone keeps the kinds apart.
    EXPECT_EQ(prefixedSha256Name("folderDeletion", "f-1"), "folderDeletion-" + folder.mid(7));
    EXPECT_EQ(prefixedSha256Name("clip", ""), "clip-e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(CloudClipConversion, ChunksAreCheckedAgainstTheirPayload)
{
    // The size of a full chunk; the largest payload allowed, 2 GiB, is exactly 256 of them.
    constexpr qint64 mebibytes8 = 8'388'608;
    constexpr qint64 gibibytes2 = 2'147'483'648;
    struct Case {
        const char* fileName;
        qint64 byteCount;
        qint64 index;
        bool valid;
    };
    // An index is valid from 0 up to the number of chunks less one. An empty payload still has one
    // chunk, index 0; 8388608 bytes fill one chunk, and one byte more opens index 1. Above 2 GiB
    // even index 0 is refused, as are negative numbers and names that are empty, are ".." or
    // contain a slash or backslash.
    const Case cases[] = {
        { "A", 0, 0, true },
        { "A", 0, 1, false },
        { "A", 1, 0, true },
        { "A", mebibytes8, 0, true },
        { "A", mebibytes8, 1, false },
        { "A", mebibytes8 + 1, 1, true },
        { "A", mebibytes8 + 1, 2, false },
        { "A", gibibytes2, 255, true },
        { "A", gibibytes2, 256, false },
        { "A", gibibytes2 + 1, 0, false },
        { "A", -1, 0, false },
        { "A", 5, -1, false },
        { "..", 5, 0, false },
        { "", 5, 0, false },
        { "a/b", 5, 0, false },
        { "a\\b", 5, 0, false },
    };
    for (const Case& c : cases) {
        const Expected<void> checked = validateCloudChunk({ c.fileName, c.byteCount }, c.index);
        EXPECT_EQ(checked.has_value(), c.valid) << c.fileName << " " << c.byteCount << " #" << c.index;
        if (!checked) {
            EXPECT_EQ(checked.error(), CloudSyncError::invalidRecord());
        }
    }

    // The spans of a payload cover it exactly, the last chunk shorter.
    EXPECT_EQ(cloudChunkSpan(mebibytes8 * 2 + 5, 0), (CloudChunkSpan { 0, mebibytes8 }));
    // Of 16777221 bytes the first two chunks take 16777216, so the third starts there and holds
    // the last 5.
    EXPECT_EQ(cloudChunkSpan(mebibytes8 * 2 + 5, 2), (CloudChunkSpan { 2 * mebibytes8, 5 }));
    EXPECT_EQ(cloudChunkSpan(0, 0), (CloudChunkSpan { 0, 0 }));
    EXPECT_EQ(cloudChunkCount(gibibytes2), 256);
}
