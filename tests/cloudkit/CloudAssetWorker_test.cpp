/*
 * Checks how clipboard payloads are cut into sealed chunks for the cloud service, put together
 * again on arrival, and how files and folders named by a clip travel as archives and come back.
 * The fixture runs a worker on the calling thread over a vault in a temporary folder, so a test
 * asks for a step, takes its future's value and then looks at the vault and the disk. Staging goes
 * from vault to sealed file, receiving goes from sealed file to vault, and restoring needs both
 * the archive and the URL payload in the vault. The last two tests drive the same worker through a
 * whole device, where sync and the coordinator decide when staged files go and when restores
 * happen.
 */
#include "support/SampleDocuments.h"
#include "cloudkit/CloudAssetWorker.h"
#include "cloudkit/PortableArchive.h"
#include "model/CloudSyncEntry.h"
#include "model/CloudSyncError.h"
#include "model/PayloadVault.h"
#include "model/PayloadVaultError.h"
#include "platform/Sha256.h"
#include "support/EventLoopWait.h"
#include "support/cloudkit/CloudDevices.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudRecordName.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The permission bits of the path itself: lstat does not follow a symbolic link. The struct starts
// zeroed, so a path that cannot be read gives 0, which matches none of the modes expected here.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 0777;
}

bool isError(const Error& error, const QString& domain, const QString& code)
{
    return error.is(domain, code);
}

// Many different refusals share this one code, so a test that uses it must spoil a single thing at
// a time to show which rule refused.
bool isInvalidRecord(const Error& error)
{
    return isError(error, CloudSyncError::domain(), QStringLiteral("invalidRecord"));
}

// A worker running on the test's thread over a vault of its own.
class CloudAssetWorkerTest : public ::testing::Test {
protected:
    // The vault has to exist before the worker, since the staging folder is derived from it. The
    // record keys come from the service's own key bytes, which lets the tests open with
    // serviceKeys() what the worker sealed.
    CloudAssetWorkerTest()
    {
        PayloadVault::Options options;
        options.payloadsDirectory = home.filePath(QStringLiteral("Tamrix/Payloads"));
        vault = PayloadVault::create(keychain, options).value();
        worker = std::make_unique<CloudAssetWorker>(vault, CloudRecordKeys::make(CloudService::serviceKeyBytes()).value(),
            CloudAssetWorker::stagingFolder(*vault), CloudAssetWorker::Execution::callerThread);
    }

    // Waits for the call and hands back its value. QFuture<void> has no value to return, so the
    // constexpr branch drops the return for it.
    template <class T>
    static T result(QFuture<T> future)
    {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>)
            return future.result();
    }

    // The returned ref carries the true byte count. Tests that want a ref that disagrees with the
    // vault build one by hand. EXPECT is used because ASSERT cannot leave a function that returns
    // a value.
    ClipPayloadRef store(const QByteArray& bytes, const QString& name)
    {
        EXPECT_TRUE(vault->writePayload(bytes, name, bytes.size()));
        return ClipPayloadRef { name, bytes.size() };
    }

    // The URL payload of a file clip naming `path`.
    ClipPayloadRef urlPayload(const QString& path, const QString& name = QStringLiteral("url.uri"))
    {
        return store(QUrl::fromLocalFile(path).toEncoded(), name);
    }

    // Hidden files are listed too, so a leftover whose name starts with a dot would also be seen.
    QStringList stagedFiles() const { return QDir(worker->staging()).entryList(QDir::Files | QDir::Hidden); }
    QString filesFolder() const { return CloudAssetWorker::syncFolder(*vault) + QStringLiteral("/Files"); }

    // Members are destroyed in reverse order: the worker goes first, then the vault, and the
    // temporary folders are deleted last, when nothing uses them any more.
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<PayloadVault> vault;
    std::unique_ptr<CloudAssetWorker> worker;
};

} // namespace

// A staged chunk is what the service is handed: sealed under the record keys.
TEST_F(CloudAssetWorkerTest, StagesAChunkCutFromItsPayloadSealed)
{
    // Chunks are 8388608 bytes, so 20000000 bytes make three: two full ones and a last one that
    // starts at 16777216 and holds the remaining 3222784.
    const QByteArray payload = patternedBytes(20000000);
    const ClipPayloadRef ref = store(payload, QStringLiteral("big.bin"));
    const Expected<CloudAssetWorker::StagedChunk> staged = result(worker->stageChunk(CloudChunk { ref, 2 }));
    ASSERT_TRUE(staged) << staged.error().description().toStdString();
    EXPECT_EQ(QFileInfo(staged->filePath).fileName(), cloudAssetName(ref, 2));
    const QByteArray sealed = test::readFileBytes(staged->filePath);
    EXPECT_EQ(sealed.size(), 3222784 + CloudRecordKeys::sealOverhead);
    // A run of 4096 plain bytes from the start of this chunk must not show up in the staged file.
    EXPECT_FALSE(sealed.contains(payload.mid(16777216, 4096)));
    const QByteArray bytes = serviceKeys().open(sealed).value();
    EXPECT_EQ(bytes, payload.mid(16777216));
    // The digest is that of the plain chunk, not of the sealed file. The receiving side is given
    // the same kind of digest to check.
    EXPECT_EQ(staged->sha256, sha256Hex(bytes));
    EXPECT_EQ(modeOf(staged->filePath), 0600u);
    EXPECT_EQ(modeOf(worker->staging()), 0700u);
}

TEST_F(CloudAssetWorkerTest, StagesAReceivedChunkAsItCame)
{
    // Only the chunk is here, not the payload: it is staged as it is.
    const ClipPayloadRef ref { QStringLiteral("far.bin"), 9000000 };
    // The second chunk of 9000000 bytes is what lies past the first 8388608, that is 611392 bytes.
    const QByteArray second = patternedBytes(9000000 - 8388608);
    // A received chunk waits in the vault under its asset name plus ".chunk" until its payload can
    // be put together.
    store(second, cloudAssetName(ref, 1) + QStringLiteral(".chunk"));
    const Expected<CloudAssetWorker::StagedChunk> staged = result(worker->stageChunk(CloudChunk { ref, 1 }));
    ASSERT_TRUE(staged);
    EXPECT_EQ(serviceKeys().open(test::readFileBytes(staged->filePath)), second);
}

TEST_F(CloudAssetWorkerTest, RefusesToStageWhatIsNotThereOrNotWhole)
{
    // A payload that is absent gives its own error, distinct from the invalidRecord used below for
    // refs that do not fit what is stored.
    const Expected<CloudAssetWorker::StagedChunk> missing = result(worker->stageChunk(CloudChunk { { QStringLiteral("gone.bin"), 10 }, 0 }));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), PayloadVaultError::payloadMissing(QStringLiteral("gone.bin")));

    const ClipPayloadRef stored = store("twelve bytes", QStringLiteral("short.bin"));
    // The vault holds 12 bytes and the ref claims 13, so the stored payload is not the one the ref
    // describes.
    const Expected<CloudAssetWorker::StagedChunk> wrongSize
        = result(worker->stageChunk(CloudChunk { { stored.fileName, stored.byteCount + 1 }, 0 }));
    ASSERT_FALSE(wrongSize);
    EXPECT_TRUE(isInvalidRecord(wrongSize.error()));
    // Twelve bytes fit in chunk 0, which leaves index 1 outside the payload.
    const Expected<CloudAssetWorker::StagedChunk> outside = result(worker->stageChunk(CloudChunk { stored, 1 }));
    ASSERT_FALSE(outside);
    EXPECT_TRUE(isInvalidRecord(outside.error()));
    // Checked after all three refusals: none of them may leave a file behind in the staging
    // folder.
    EXPECT_TRUE(stagedFiles().isEmpty());
}

TEST_F(CloudAssetWorkerTest, RebuildsAPayloadOnceEveryChunkIsHere)
{
    // One full chunk and 1000 bytes more, so the two chunks differ in length and cannot pass for
    // each other.
    const QByteArray payload = patternedBytes(cloudChunkSize + 1000);
    const ClipPayloadRef ref { QStringLiteral("arriving.bin"), payload.size() };
    QList<QByteArray> parts;
    for (qint64 index = 0; index < 2; ++index) {
        // The span is dereferenced unchecked, which holds because 0 and 1 are both valid indexes
        // for this size.
        const CloudChunkSpan span = *cloudChunkSpan(ref.byteCount, index);
        parts.append(payload.mid(span.offset, span.length));
    }
    // Seals and writes the file anew on each call, so an attempt does not depend on what the one
    // before did with its download.
    const auto download = [&](qint64 index) {
        const QString path = elsewhere.filePath(QStringLiteral("download-%1").arg(index));
        writeTestFile(path, serviceKeys().seal(parts[index]));
        return path;
    };
    const auto receive = [&](qint64 index, const QString& path, const QString& digest) {
        return result(worker->receiveChunk(CloudChunk { ref, index }, path, digest));
    };
    const QString lastChunk = cloudAssetName(ref, 1) + QStringLiteral(".chunk");

    // A wrong digest or a wrong length is refused and nothing is kept.
    const Expected<void> wrongDigest = receive(1, download(1), sha256Hex("something else"));
    ASSERT_FALSE(wrongDigest);
    EXPECT_TRUE(isInvalidRecord(wrongDigest.error()));
    // Chunk 0 is offered as chunk 1 together with its own correct digest. Only the length is
    // wrong: a full chunk where 1000 bytes are due.
    const Expected<void> wrongLength = receive(1, download(0), sha256Hex(parts[0]));
    ASSERT_FALSE(wrongLength);
    EXPECT_TRUE(isInvalidRecord(wrongLength.error()));
    // So is a chunk sealed under another key, even of the right length and digest.
    const QString foreign = elsewhere.filePath(QStringLiteral("foreign"));
    // The plain bytes and the digest are right here, so the refusal can only come from opening the
    // seal.
    writeTestFile(foreign, CloudRecordKeys::make(QByteArray(32, 'o')).value()->seal(parts[1]));
    const Expected<void> foreignKey = receive(1, foreign, sha256Hex(parts[1]));
    ASSERT_FALSE(foreignKey);
    EXPECT_TRUE(isInvalidRecord(foreignKey.error()));
    EXPECT_FALSE(vault->exists(lastChunk));

    // The last chunk first: kept, and no payload yet.
    ASSERT_TRUE(receive(1, download(1), sha256Hex(parts[1])));
    EXPECT_TRUE(vault->exists(lastChunk));
    EXPECT_FALSE(vault->exists(ref.fileName));
    // With chunk 1 already waiting, chunk 0 completes the set, and this same call writes the
    // payload under its own name. No separate step asks for the rebuild.
    ASSERT_TRUE(receive(0, download(0), sha256Hex(parts[0])));
    EXPECT_EQ(vault->payloadData(ref).value(), payload);

    // A payload of one chunk, empty ones included, is whole at once.
    for (const QByteArray& small : { QByteArray(), QByteArray("small") }) {
        // The size is part of the name, giving one-0.bin and one-5.bin, so the two rounds do not
        // share a payload. An empty payload still has a chunk 0, whose digest is that of no bytes.
        const ClipPayloadRef one { QStringLiteral("one-%1.bin").arg(small.size()), small.size() };
        const QString path = elsewhere.filePath(one.fileName);
        writeTestFile(path, serviceKeys().seal(small));
        ASSERT_TRUE(result(worker->receiveChunk(CloudChunk { one, 0 }, path, sha256Hex(small))));
        EXPECT_EQ(vault->payloadData(one).value(), small);
    }
}

TEST_F(CloudAssetWorkerTest, ArchivesAFileOnceByItsContents)
{
    const QString path = elsewhere.filePath(QStringLiteral("report.pdf"));
    writeTestFile(path, "%PDF the report");
    const ClipPayloadRef first = urlPayload(path, QStringLiteral("first.uri"));
    const ClipPayloadRef second = urlPayload(path, QStringLiteral("second.uri"));
    // There are two layers to check: the outer value says whether the call succeeded, the inner
    // one whether there is an archive at all. A file over the limit succeeds with the inner one
    // empty.
    const auto archived = result(worker->archivePortableFile(first, 50000000));
    ASSERT_TRUE(archived && *archived);
    const CloudPortableFile& portable = **archived;
    EXPECT_EQ(portable.urlPayload, first);
    EXPECT_EQ(portable.name, "report.pdf");
    // The name is made from the contents with the record keys' digest, and a single file is stored
    // as its plain bytes with no tree format around them.
    EXPECT_EQ(portable.archive.fileName, QStringLiteral("portable-") + serviceKeys().contentDigest("%PDF the report") + QStringLiteral(".archive"));
    EXPECT_EQ(vault->payloadData(portable.archive).value(), "%PDF the report");
    // When the vault wrote it, packed or a file.
    const auto writtenAt = [&](const QString& name) {
        for (const PayloadVault::StoredFile& file : vault->storedFiles()) {
            if (file.fileName == name)
                return file.modified;
        }
        return QDateTime();
    };
    const QDateTime written = writtenAt(portable.archive.fileName);
    ASSERT_TRUE(written.isValid());

    // Another URL payload naming the same file leads to the same archive. The unchanged time shows
    // that the archive was found and not written a second time.
    const auto again = result(worker->archivePortableFile(second, 50000000));
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->archive, portable.archive);
    EXPECT_EQ(writtenAt(portable.archive.fileName), written);

    // A URL that names no local file is an error, not an empty result.
    const auto webLink = result(worker->archivePortableFile(store("https://example.org/report.pdf", QStringLiteral("web.uri")), 50000000));
    ASSERT_FALSE(webLink);
    EXPECT_TRUE(isInvalidRecord(webLink.error()));
}

TEST_F(CloudAssetWorkerTest, EqualTreesGiveEqualArchives)
{
    // The same tree written in another order, with other times and modes.
    const auto makeTree = [&](const QString& root, bool reversed) {
        // The list mixes files at the top with nested ones, and an empty folder is added below, so
        // that sorting and folder entries both matter to the result.
        QStringList files { QStringLiteral("b.txt"), QStringLiteral("a/inner.txt"), QStringLiteral("a/deeper/z.bin"), QStringLiteral("c") };
        if (reversed)
            std::reverse(files.begin(), files.end());
        for (const QString& file : files)
            writeTestFile(root + QLatin1Char('/') + file, file.toUtf8() + " contents");
        QDir(root).mkpath(QStringLiteral("empty"));
        // The file stays readable but loses its write bit, so its mode differs between the two
        // trees while its contents do not.
        if (reversed)
            QFile::setPermissions(root + QStringLiteral("/b.txt"), QFile::ReadOwner);
    };
    // Both roots end in the same folder name, because the last part of the path becomes the
    // portable file's name.
    makeTree(elsewhere.filePath(QStringLiteral("one/Project")), false);
    makeTree(elsewhere.filePath(QStringLiteral("two/Project")), true);
    const auto one = result(worker->archivePortableFile(urlPayload(elsewhere.filePath(QStringLiteral("one/Project")), QStringLiteral("1.uri")), 50000000));
    const auto two = result(worker->archivePortableFile(urlPayload(elsewhere.filePath(QStringLiteral("two/Project")), QStringLiteral("2.uri")), 50000000));
    ASSERT_TRUE(one && *one && two && *two);
    // Archive names are derived from contents, so equal refs mean that both trees were packed into
    // the same bytes.
    EXPECT_EQ((*one)->archive, (*two)->archive);
    EXPECT_EQ((*one)->name, "Project");
    EXPECT_TRUE(PortableArchive::isTreeArchive(vault->payloadData((*one)->archive).value()));
}

TEST_F(CloudAssetWorkerTest, RefusesLinksAndTreesTooDeep)
{
    const QString root = elsewhere.filePath(QStringLiteral("linked"));
    writeTestFile(root + QStringLiteral("/a/b/file.txt"), "x");
    // The link sits two folders down, so the check has to reach the whole tree and not just its
    // top. One link refuses the entire folder; it is not skipped.
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(root + QStringLiteral("/a/b/link")).constData()), 0);
    const auto linked = result(worker->archivePortableFile(urlPayload(root), 50000000));
    ASSERT_FALSE(linked);
    EXPECT_TRUE(isInvalidRecord(linked.error()));

    // 63 folders below the top are allowed, 64 are not.
    QString deep = elsewhere.filePath(QStringLiteral("deep"));
    for (int level = 0; level < 63; ++level)
        deep += QStringLiteral("/d");
    ASSERT_TRUE(QDir().mkpath(deep));
    const auto deepest = result(worker->archivePortableFile(urlPayload(elsewhere.filePath(QStringLiteral("deep")), QStringLiteral("d.uri")), 50000000));
    EXPECT_TRUE(deepest && *deepest);
    // This file lies in the 63rd folder, which makes it the 64th step below the top. Files count
    // towards the depth just as folders do.
    writeTestFile(deep + QStringLiteral("/one-too-deep"), "x");
    const auto tooDeep = result(worker->archivePortableFile(urlPayload(elsewhere.filePath(QStringLiteral("deep")), QStringLiteral("d.uri")), 50000000));
    ASSERT_FALSE(tooDeep);
    EXPECT_TRUE(isInvalidRecord(tooDeep.error()));
}

TEST_F(CloudAssetWorkerTest, AFolderOverTheLimitTravelsAsAReferenceOnly)
{
    const QString root = elsewhere.filePath(QStringLiteral("large"));
    // Each part alone is under the limit of 1000; together they are 1200, so the limit has to
    // apply to the sum.
    writeTestFile(root + QStringLiteral("/part-1"), patternedBytes(600));
    writeTestFile(root + QStringLiteral("/part-2"), patternedBytes(600));
    // Unreadable contents show that nothing was read once the sum was over.
    QFile::setPermissions(root + QStringLiteral("/part-2"), QFileDevice::Permissions());
    const auto over = result(worker->archivePortableFile(urlPayload(root), 1000));
    // Being over the limit is no failure: the call succeeds and the empty inner value says that
    // there is no archive. An attempt to read part-2 would have shown up as an error here.
    ASSERT_TRUE(over) << over.error().description().toStdString();
    EXPECT_FALSE(*over);
    // The second call does read the contents, so the permissions have to be given back first.
    QFile::setPermissions(root + QStringLiteral("/part-2"), QFile::ReadOwner | QFile::WriteOwner);
    const auto within = result(worker->archivePortableFile(urlPayload(root, QStringLiteral("again.uri")), 2000));
    ASSERT_TRUE(within && *within);
    // The archive is larger than the 1200 bytes of contents because it also has to describe the
    // tree.
    EXPECT_GT((*within)->archive.byteCount, 1200);
}

TEST_F(CloudAssetWorkerTest, RestoresOnlyWhereTheOriginalIsMissing)
{
    // The file made the archive here: it stays the clip's file.
    const QString original = elsewhere.filePath(QStringLiteral("notes.txt"));
    writeTestFile(original, "my notes");
    const ClipPayloadRef url = urlPayload(original);
    const CloudPortableFile portable = **result(worker->archivePortableFile(url, 50000000));
    // While the original exists nothing may be written: no companion payload for the URL, and not
    // even the folder for restored files.
    EXPECT_EQ(result(worker->restorePortableFile(portable)).value(), CloudAssetWorker::RestoreOutcome::originalPresent);
    EXPECT_FALSE(vault->exists(url.fileName + PayloadVault::companionSuffix()));
    EXPECT_FALSE(QFileInfo::exists(filesFolder()));

    // On a computer without it, the archive becomes a file there and the
    // clip's URL names that copy.
    ASSERT_TRUE(QFile::remove(original));
    EXPECT_EQ(result(worker->restorePortableFile(portable)).value(), CloudAssetWorker::RestoreOutcome::restored);
    // Copies go into a folder named after the digest of the archive's file name, so two different
    // files that are both called notes.txt do not collide.
    const QString target = filesFolder() + QLatin1Char('/') + sha256Hex(portable.archive.fileName.toUtf8()) + QStringLiteral("/notes.txt");
    EXPECT_EQ(test::readFileBytes(target), "my notes");
    EXPECT_EQ(modeOf(QFileInfo(target).path()), 0700u);
    // The ref is the same as before, but reading it now gives the URL of the copy. The new URL is
    // held in a companion payload beside the clip's own, which the next step removes to have it
    // written again.
    EXPECT_EQ(vault->payloadData(url).value(), QUrl::fromLocalFile(target).toEncoded());

    // A copy already there is left as it is; only the URL is written again.
    writeTestFile(target, "edited copy");
    ASSERT_TRUE(vault->remove(url.fileName + PayloadVault::companionSuffix()));
    EXPECT_EQ(result(worker->restorePortableFile(portable)).value(), CloudAssetWorker::RestoreOutcome::alreadyRestored);
    EXPECT_EQ(test::readFileBytes(target), "edited copy");
    EXPECT_EQ(vault->payloadData(url).value(), QUrl::fromLocalFile(target).toEncoded());

    CloudPortableFile badName = portable;
    // The name becomes part of a path on disk. One that climbs out of the copy's folder has to be
    // refused before anything is written.
    badName.name = QStringLiteral("../escape");
    const auto refused = result(worker->restorePortableFile(badName));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isInvalidRecord(refused.error()));

    // The archive is here but the clip's URL payload is not. That is an outcome to wait on, not an
    // error.
    CloudPortableFile noURL = portable;
    noURL.urlPayload.fileName = QStringLiteral("not-here-yet.uri");
    EXPECT_EQ(result(worker->restorePortableFile(noURL)).value(), CloudAssetWorker::RestoreOutcome::waitingForURL);
}

TEST_F(CloudAssetWorkerTest, AFolderComesBackAsAFolder)
{
    const QString root = elsewhere.filePath(QStringLiteral("Album"));
    writeTestFile(root + QStringLiteral("/cover.png"), patternedBytes(3000));
    writeTestFile(root + QStringLiteral("/songs/01 Intro.flac"), "intro");
    // An empty folder holds no file that would imply it, so it comes back only if the archive
    // records folders themselves.
    QDir(root).mkpath(QStringLiteral("empty"));
    const ClipPayloadRef url = urlPayload(root);
    const CloudPortableFile portable = **result(worker->archivePortableFile(url, 50000000));
    // The folder must go after archiving and before restoring, or the outcome would be
    // originalPresent.
    QDir(root).removeRecursively();

    EXPECT_EQ(result(worker->restorePortableFile(portable)).value(), CloudAssetWorker::RestoreOutcome::restored);
    const QString target = filesFolder() + QLatin1Char('/') + sha256Hex(portable.archive.fileName.toUtf8()) + QStringLiteral("/Album");
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(test::readFileBytes(target + QStringLiteral("/cover.png")), patternedBytes(3000));
    EXPECT_EQ(test::readFileBytes(target + QStringLiteral("/songs/01 Intro.flac")), "intro");
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/empty")).isDir());
    // Restored entries are private to the user: 0700 for folders and 0600 for files, at every
    // level checked here.
    EXPECT_EQ(modeOf(target + QStringLiteral("/songs")), 0700u);
    EXPECT_EQ(modeOf(target + QStringLiteral("/cover.png")), 0600u);
    // Nothing half-made is left beside it.
    EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList { "Album" });

    // A regular file that merely starts like an archive comes back as that file.
    const QByteArray lookalike = PortableArchive::header() + QByteArray("not a tree");
    // The complete header is there, but what follows is no tree, so matching the header alone does
    // not make a tree archive.
    EXPECT_FALSE(PortableArchive::isTreeArchive(lookalike));
}

TEST_F(CloudAssetWorkerTest, KeepsTheManifestOnceAndRemovesOnlyStagedFiles)
{
    ASSERT_TRUE(result(worker->prepareStaging("[\"first\"]")));
    const QString manifest = CloudAssetWorker::syncFolder(*vault) + QLatin1Char('/') + CloudAssetWorker::manifestFileName();
    const QByteArray sealed = test::readFileBytes(manifest);
    // The manifest is opened by the vault, not by the record keys that seal the staged chunks.
    EXPECT_EQ(vault->readPayload(sealed).value(), "[\"first\"]");
    EXPECT_EQ(modeOf(manifest), 0600u);
    // A second call succeeds but leaves the first manifest as it was, down to the sealed bytes.
    ASSERT_TRUE(result(worker->prepareStaging("[\"second\"]")));
    EXPECT_EQ(test::readFileBytes(manifest), sealed);

    const ClipPayloadRef ref = store("chunk me", QStringLiteral("c.bin"));
    ASSERT_TRUE(result(worker->stageChunk(CloudChunk { ref, 0 })));
    writeTestFile(CloudAssetWorker::syncFolder(*vault) + QStringLiteral("/kept.txt"), "not staged");
    // The call returns nothing, so its effect can only be seen on disk. Neither a name that points
    // out of the staging folder nor one that does not exist may remove anything.
    result(worker->removeStagedFile(QStringLiteral("..")));
    result(worker->removeStagedFile(QStringLiteral("no-such-chunk")));
    EXPECT_EQ(stagedFiles().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(CloudAssetWorker::syncFolder(*vault) + QStringLiteral("/kept.txt")));
    result(worker->removeStagedFile(cloudAssetName(ref, 0)));
    EXPECT_TRUE(stagedFiles().isEmpty());
}

TEST_F(CloudAssetWorkerTest, RunsOnItsOwnThreadInTheOrderAsked)
{
    // Without the callerThread argument this worker runs on a thread of its own. It shares the
    // vault, keys and staging folder with the fixture's worker, so stagedFiles() sees its files
    // too.
    CloudAssetWorker threaded(vault, worker->keys(), CloudAssetWorker::stagingFolder(*vault));
    const ClipPayloadRef ref = store(patternedBytes(100), QStringLiteral("t.bin"));
    QFuture<Expected<CloudAssetWorker::StagedChunk>> staged = threaded.stageChunk(CloudChunk { ref, 0 });
    QFuture<void> removed = threaded.removeStagedFile(cloudAssetName(ref, 0));
    // Watched, not waited for: waitForFinished may run a call that has not
    // begun on the waiting thread, out of turn.
    ASSERT_TRUE(waitUntil([&] { return removed.isFinished(); }));
    // The removal was asked for second, so once it has finished the staging must have finished as
    // well. Had they run the other way round, the staged file would still be there below.
    EXPECT_TRUE(staged.isFinished());
    ASSERT_TRUE(staged.result());
    EXPECT_TRUE(stagedFiles().isEmpty());
}

// ---------------------------------------------------------------------------
// With the coordinator

TEST(CloudAssetStaging, NoPlainChunkOutlivesAStartOrSyncSwitchedOff)
{
    // Declared before the device that uses it, so it is destroyed after it.
    CloudService service;
    CloudDevice device(service, QStringLiteral("A"));
    // A failed ASSERT leaves only the lambda, not the test, which is why the count of staged files
    // is asserted after the first use.
    const auto stageOne = [&] {
        const ClipPayloadRef ref = device.vault->storePayload("plain words", QStringLiteral("txt")).value();
        ASSERT_TRUE(device.worker->stageChunk(CloudChunk { ref, 0 }).result());
    };
    const auto staged = [&] { return QDir(device.worker->staging()).entryList(QDir::Files).size(); };
    stageOne();
    ASSERT_EQ(staged(), 1);
    // The chunk was staged outside any sync, as if a run had been cut short, and the next sync has
    // to clear it away.
    device.sync();
    EXPECT_EQ(staged(), 0);

    stageOne();
    // The count is checked right after the switch with no wait between, so the staged files must
    // be gone by the time this call returns.
    device.preferences->setICloudSyncEnabled(false);
    EXPECT_EQ(staged(), 0);
}

TEST(CloudAssetStaging, TheRestorePassWaitsForArchivesStillOnTheirWay)
{
    CloudService service;
    CloudDevice device(service, QStringLiteral("B"));
    // Nothing creates this file, so the original counts as missing and a restore is called for.
    const QString path = device.home.filePath(QStringLiteral("gone/letter.txt"));
    const ClipPayloadRef url = device.vault->storePayload(QUrl::fromLocalFile(path).toEncoded(), QStringLiteral("uri")).value();
    std::shared_ptr<ClipItem> clip = device.addClipNaming(url, Date { 700000000 }, ClipRepresentationRole::fileURL);
    // Has to come before the entry is looked up below, since the wire data to be edited is read
    // from that entry.
    ASSERT_TRUE(device.coordinator->reconcileLocalStore());
    const QByteArray letter("Dear reader");
    // Only a ref so far: the archive's bytes reach the vault further down. Its name uses a plain
    // SHA-256 instead of the keys' digest, and the pass restores it all the same.
    const ClipPayloadRef archive { QStringLiteral("portable-") + sha256Hex(letter) + QStringLiteral(".archive"), letter.size() };
    const QString name = device.clipRecordName(*clip);
    // Unpacks the clip's record in two layers, adds the portable file and packs it again, inner
    // body first. The entry then looks as though the clip had come with an archive from another
    // device.
    CloudEnvelope envelope = CloudEnvelope::decode(device.coordinator->entry(name)->wireData()).value();
    CloudClip body = CloudClip::decode(envelope.body).value();
    body.portableFiles = { CloudPortableFile { url, archive, QStringLiteral("letter.txt") } };
    envelope.body = encodeSortedJSONClip(body).value();
    device.coordinator->entry(name)->setWireData(encodeSortedJSON(envelope).value());

    // With the archive not here yet, the pass still succeeds and leaves the clip's URL as it was.
    ASSERT_TRUE(QCoro::waitFor(device.coordinator->restorePortableFiles()));
    EXPECT_EQ(device.vault->payloadData(url).value(), QUrl::fromLocalFile(path).toEncoded());

    // Writing the payload stands for the archive's arrival. The same pass, run again with nothing
    // else changed, now makes the copy and points the URL at it.
    ASSERT_TRUE(device.vault->writePayload(letter, archive.fileName, archive.byteCount));
    ASSERT_TRUE(QCoro::waitFor(device.coordinator->restorePortableFiles()));
    const QUrl restored(QString::fromUtf8(device.vault->payloadData(url).value()));
    EXPECT_TRUE(restored.isLocalFile());
    // The path is taken from the rewritten URL, so this checks both that the URL leads to a real
    // file and that the file holds the archived bytes.
    EXPECT_EQ(test::readFileBytes(restored.toLocalFile()), letter);
}
