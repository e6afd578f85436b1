// What whoever can list the sync folder learns of the clips in it: nothing
// from which a clip or its digest can be computed, not even a short clip's
// length; and folders written with the blob names of the landed build keep
// working and end up in the new form.
#include "model/PayloadKeys.h"
#include "platform/Sha256.h"
#include "sync/DriveBlobs.h"
#include "sync/DriveKeys.h"
#include "support/NamedCase.h"
#include "support/SampleDocuments.h"
#include "support/sync/SyncMachines.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vorlen::test {
namespace {

struct PaddingCase {
    const char* name;
    qint64 plain;
    qint64 padded;
};

class BlobPadding : public ::testing::TestWithParam<PaddingCase> { };

TEST_P(BlobPadding, FillsTheBucketAndUnpadsToWhatWasPadded)
{
    const PaddingCase& c = GetParam();
    EXPECT_EQ(paddedBlobLength(c.plain), c.padded);
    if (c.plain > (1 << 20))
        return;
    // The payload may end in what padding looks like.
    QByteArray plain(c.plain, '\0');
    if (c.plain > 0)
        plain[0] = char(0x80);
    const QByteArray padded = padBlob(plain);
    ASSERT_EQ(padded.size(), c.padded);
    EXPECT_EQ(unpadBlob(padded).value(), plain);
}

INSTANTIATE_TEST_SUITE_P(Lengths, BlobPadding,
    ::testing::Values(PaddingCase { "Empty", 0, 256 }, PaddingCase { "SixDigits", 6, 256 }, PaddingCase { "OneBelowABucket", 255, 256 },
        PaddingCase { "AFullBucket", 256, 512 }, PaddingCase { "JustBelow4KiB", 4095, 4096 }, PaddingCase { "At4KiB", 4096, 4608 },
        PaddingCase { "Above4KiB", 5000, 5120 }, PaddingCase { "AMegabyte", 1000000, 1048576 },
        PaddingCase { "TheLargestPayload", 250000000, 251658240 }),
    caseName);

TEST(BlobPadding, RefusesWhatPaddingDoesNotMake)
{
    QByteArray padded = padBlob("abc");
    for (QByteArray bad : { padded.left(255), padded + QByteArray(256, '\0'), QByteArray(256, '\0'), QByteArray("abc") }) {
        EXPECT_FALSE(unpadBlob(bad)) << bad.size();
    }
    padded[3] = 'x';
    EXPECT_FALSE(unpadBlob(padded)) << "no end marker";
}

// Every name, size and byte of the folder after a six-digit code was synced.
TEST(SyncFolderPrivacy, ASixDigitCodeLeavesNothingToComputeItFrom)
{
    QTemporaryDir shared;
    SyncMachine a("a", shared.path(), userKey, wallClockNow());
    a.open();
    const QString code = QStringLiteral("482915");
    a.copyText(code);
    a.sync();

    const QByteArray digest = sha256(code.toUtf8());
    const QList<QByteArray> traces { code.toUtf8(), digest, digest.toHex(), digest.toHex().toUpper(), digest.toBase64(),
        digest.toBase64(QByteArray::Base64UrlEncoding) };
    QStringList blobs;
    QDirIterator it(shared.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        const QByteArray bytes = readFileBytes(path);
        for (const QByteArray& trace : traces) {
            EXPECT_FALSE(name.toUtf8().contains(trace)) << name.toStdString();
            EXPECT_FALSE(bytes.contains(trace)) << name.toStdString();
        }
        if (path.contains("/Payloads/")) {
            blobs.append(name);
            // The size gives the bucket, not the length.
            EXPECT_EQ(QFileInfo(path).size(), 256 + DriveKeys::sealOverhead) << name.toStdString();
            EXPECT_FALSE(name.contains("-6-") || name.contains("-6.")) << "the length is not in the name";
        }
    }
    ASSERT_EQ(blobs.size(), 1);
    EXPECT_TRUE(KeyedBlobName::parse(blobs.first()));

    // The other machine with the key finds it and gets the code.
    SyncMachine b("b", shared.path(), userKey, wallClockNow());
    b.open();
    b.sync();
    ASSERT_TRUE(b.clip(code));
    EXPECT_EQ(b.payloads().value(b.clip(code)->id()), QList<QByteArray> { code.toUtf8() });
}

// What a machine on the landed build leaves in its copy of the folder: each
// blob under its landed name, the payload sealed unpadded.
void writeLandedBlobs(SyncMachine& machine)
{
    const QString payloads = machine.syncFolder + "/Vorlen/Payloads";
    const DriveKeys keys(userKey, {});
    const QByteArray namingKey = keys.blobNamingKeys().first();
    for (const ClipItemPtr& clip : machine.store->clips()) {
        for (const ClipRepresentation& representation : clip->representations()) {
            const ClipPayloadRef& ref = representation.payload;
            const Expected<QByteArray> plain = machine.vault->payloadData(ref);
            ASSERT_TRUE(plain);
            const QString keyed = payloads + "/" + KeyedBlobName::make(namingKey, ref, *plain);
            if (!QFile::exists(keyed))
                continue;
            QFile::remove(keyed);
            QFile landed(payloads + "/" + DriveBlobName::make(ref.fileName, ref.byteCount, sha256Hex(*plain)));
            ASSERT_TRUE(landed.open(QIODevice::WriteOnly));
            landed.write(keys.seal(*plain));
        }
    }
}

TEST(SyncFolderPrivacy, AMachineOnTheLandedNamesAndOneOnTheNewConverge)
{
    SimulatedSyncTool tool;
    SyncMachine landed("landed", tool.addReplica("landed"), userKey, wallClockNow());
    SyncMachine current("current", tool.addReplica("current"), userKey, wallClockNow());
    landed.open();
    current.open();
    landed.copyText("copied on the landed build");
    landed.copyBytes("image/png", QByteArray("\x89PNG a picture", 14), "a picture");
    landed.sync();
    writeLandedBlobs(landed);
    tool.round();
    ASSERT_FALSE(tool.centralFiles("Payloads").isEmpty());
    for (const QString& name : tool.centralFiles("Payloads"))
        ASSERT_TRUE(DriveBlobName::split(name)) << "the folder holds landed blobs only: " << name.toStdString();

    // The new build reads the landed blobs and writes its own under new names.
    current.sync();
    ASSERT_TRUE(current.clip("copied on the landed build"));
    EXPECT_EQ(current.payloads().value(current.clip("a picture")->id()), QList<QByteArray> { QByteArray("\x89PNG a picture", 14) });
    current.copyText("copied on the new build");
    current.sync();
    tool.round();
    for (int round = 0; round < 2; ++round) {
        landed.sync();
        current.sync();
        tool.round();
    }
    EXPECT_EQ(landed.contents(), current.contents());
    EXPECT_EQ(landed.payloads(), current.payloads());

    // A day and a collection later the folder holds new names only, and a
    // machine that joins then gets every payload.
    for (SyncMachine* machine : { &landed, &current }) {
        machine->clock.advance(86400 * 2);
        machine->copyText("two days later on " + machine->name);
        machine->sync();
        tool.round();
    }
    for (const QString& name : tool.centralFiles("Payloads"))
        EXPECT_TRUE(KeyedBlobName::parse(name)) << "a landed blob outlives the new one: " << name.toStdString();
    SyncMachine joining("joining", tool.addReplica("joining"), userKey, wallClockNow());
    tool.download("joining");
    joining.open();
    joining.sync();
    current.sync();
    EXPECT_EQ(joining.contents(), current.contents());
    EXPECT_EQ(joining.payloads(), current.payloads());
}

// A run of an earlier build (after a downgrade) makes its folders with the
// default modes: the local sync state folder that holds the recovery store,
// and the sync folder's own. The next start makes them the user's alone again.
TEST(SyncFolderPrivacy, FoldersAnEarlierBuildLeftOpenAreTheUsersAloneAfterTheNextStart)
{
    QTemporaryDir shared;
    SyncMachine a("a", shared.path(), userKey);
    a.open();
    a.copyText("kept private");
    a.sync();
    a.close();

    QDir vault(a.vault->payloadsDirectory());
    vault.cdUp();
    const QString recovery = vault.filePath("CloudSyncV2");
    ASSERT_TRUE(QDir().mkpath(recovery));
    ASSERT_TRUE(writeFileBytes(recovery + "/Recovery.store", "an earlier build's recovery store"));
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::ExeOther;
    QStringList folders { recovery };
    for (const char* folder : { "State", "Operations", "Payloads", "Quarantine" })
        folders.append(shared.path() + "/Vorlen/" + folder);
    for (const QString& folder : folders)
        ASSERT_TRUE(QFile::setPermissions(folder, open)) << folder.toStdString();
    ASSERT_TRUE(QFile::setPermissions(recovery + "/Recovery.store", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    a.open();
    for (const QString& folder : folders)
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << folder.toStdString();
    EXPECT_EQ(QFileInfo(recovery + "/Recovery.store").permissions() & 0x0077, 0);
}

} // namespace
} // namespace vorlen::test
