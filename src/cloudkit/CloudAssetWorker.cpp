/*
 * Carries clip payloads between the local vault and the sealed files of a cloud sync. It cuts
 * payloads into staged chunks, opens and joins chunks that arrive, and packs the file a clip's URL
 * names into an archive that can be put back on another machine. Public calls wrap their arguments
 * in a lambda for run(), which executes it on the pool's single thread or on the caller's; the
 * work itself is done by State, which queued jobs share. Chunks may arrive in any order, but a
 * restore needs the URL payload in the vault first, and the archive too unless the file is already
 * there.
 */
#include "cloudkit/CloudAssetWorker.h"

#include "capture/ClipPresentation.h"
#include "cloudkit/CloudRecordKeys.h"
#include "cloudkit/PortableArchive.h"
#include "model/CloudSyncError.h"
#include "model/PayloadVault.h"
#include "model/PayloadVaultError.h"
#include "platform/AppPaths.h"
#include "platform/RegularFile.h"
#include "platform/Sha256.h"
#include "sync/CloudRecordName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <sys/stat.h>

namespace vorlen {

namespace {

Error fileError(const QString& code, const QString& message)
{
    return Error { QStringLiteral("FileSystem"), code, message };
}

// lstat() does not follow links, so a dangling symbolic link counts as present, where
// QFile::exists() would call it absent. Any failure of lstat() reads as absent.
bool entryExists(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// mkpath() also succeeds for a folder that is already there, so its permissions are set again on
// each call. They apply to the last folder of the path only; parents made on the way keep the
// default ones.
Expected<void> makeFolder(const QString& path, std::optional<QFile::Permissions> permissions)
{
    if (!QDir().mkpath(path))
        return std::unexpected(fileError(QStringLiteral("createFailed"), QStringLiteral("The folder could not be made: ") + path));
    if (permissions && !QFile::setPermissions(path, *permissions))
        return std::unexpected(fileError(QStringLiteral("createFailed"), QStringLiteral("The folder could not be made private: ") + path));
    return {};
}

Expected<void> writePrivateFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile fills a temporary file and renames it over the target in commit(), so a reader
    // finds either the old file or the whole new one, and a failed write leaves the target as it
    // was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(fileError(QStringLiteral("writeFailed"), file.errorString()));
    // Narrowed before the first byte goes in, not after the commit, so that the contents do not
    // wait under wider permissions.
    file.setPermissions(ownerOnlyFile);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return std::unexpected(fileError(QStringLiteral("writeFailed"), file.errorString()));
    }
    if (!file.commit())
        return std::unexpected(fileError(QStringLiteral("writeFailed"), file.errorString()));
    return {};
}

// A payload file's own bytes, opened; never its ".resolved-url" companion,
// which stands in for it only where the clip is read.
Expected<QByteArray> ownPayload(const PayloadVault& vault, const ClipPayloadRef& ref)
{
    // Without a companion the usual read already gives the file's own bytes. With one, the named
    // file is read sealed and opened here, which goes past the companion.
    if (!vault.exists(ref.fileName + PayloadVault::companionSuffix()))
        return vault.payloadData(ref);
    const QByteArray sealed = VORLEN_TRY(vault.sealedBytes(ref.fileName));
    return vault.readPayload(sealed);
}

std::optional<QString> localPath(const QByteArray& urlText)
{
    const std::optional<QUrl> url = fileURLFromText(urlText);
    if (!url || !url->isLocalFile())
        return std::nullopt;
    // cleanPath() also drops a trailing slash, which matters for a folder: "/home/a/b/" becomes
    // "/home/a/b", whose fileName() is "b" and not empty.
    return QDir::cleanPath(url->toLocalFile());
}

} // namespace

// Queued jobs hold this through a shared_ptr and touch no member of the worker itself. The fields
// are set in the worker's constructor and only read afterwards.
struct CloudAssetWorker::State {
    std::shared_ptr<const PayloadVault> vault;
    std::shared_ptr<const CloudRecordKeys> keys;
    QString staging;
    QString syncFolder;

    Expected<void> prepareStaging(const QByteArray& manifest) const;
    Expected<StagedChunk> stageChunk(const CloudChunk& chunk) const;
    Expected<void> receiveChunk(const CloudChunk& chunk, const QString& file, const QString& sha256) const;
    Expected<std::optional<CloudPortableFile>> archivePortableFile(const ClipPayloadRef& urlPayload, qint64 maximumBytes) const;
    Expected<RestoreOutcome> restorePortableFile(const CloudPortableFile& file) const;
    void removeStagedFile(const QString& name) const;
    void sweepStaging() const;
};

// A sibling of the payloads folder: /data/Payloads gives /data/CloudSyncV2.
QString CloudAssetWorker::syncFolder(const PayloadVault& vault)
{
    return QFileInfo(vault.payloadsDirectory()).dir().filePath(QStringLiteral("CloudSyncV2"));
}

QString CloudAssetWorker::stagingFolder(const PayloadVault& vault)
{
    return syncFolder(vault) + QStringLiteral("/Staging");
}

CloudAssetWorker::CloudAssetWorker(std::shared_ptr<const PayloadVault> vault, std::shared_ptr<const CloudRecordKeys> keys, QString staging,
    Execution execution)
    : m_state(std::make_shared<State>())
    , m_execution(execution)
{
    // Has to come before the move on the next line, after which `vault` is null.
    m_state->syncFolder = syncFolder(*vault);
    m_state->vault = std::move(vault);
    m_state->keys = std::move(keys);
    m_state->staging = std::move(staging);
    // One thread, so that calls run one at a time in the order made.
    m_pool.setMaxThreadCount(1);
    // A negative timeout keeps the idle thread alive between calls.
    m_pool.setExpiryTimeout(-1);
}

CloudAssetWorker::~CloudAssetWorker()
{
    // Waits for queued calls as well as the running one, so futures already handed out still get
    // their results.
    m_pool.waitForDone();
}

const QString& CloudAssetWorker::staging() const
{
    return m_state->staging;
}

const std::shared_ptr<const CloudRecordKeys>& CloudAssetWorker::keys() const
{
    return m_state->keys;
}

template <class Work>
auto CloudAssetWorker::run(Work work)
{
    using Result = std::invoke_result_t<Work, State&>;
    // On the caller's thread the work is over before the call returns, and the future is already
    // finished. A void result needs its own branch, since it cannot be passed to makeReadyFuture()
    // as an argument.
    if (m_execution == Execution::callerThread) {
        if constexpr (std::is_void_v<Result>) {
            work(*m_state);
            return QtFuture::makeReadyFuture();
        } else {
            return QtFuture::makeReadyFuture(work(*m_state));
        }
    }
    // This lambda is not mutable, so `work` is const inside it: a mutable lambda given to run()
    // would not compile.
    return QtConcurrent::run(&m_pool, [state = m_state, work = std::move(work)] { return work(*state); });
}

QFuture<Expected<void>> CloudAssetWorker::prepareStaging(QByteArray manifest)
{
    return run([manifest = std::move(manifest)](State& state) { return state.prepareStaging(manifest); });
}

QFuture<Expected<CloudAssetWorker::StagedChunk>> CloudAssetWorker::stageChunk(CloudChunk chunk)
{
    return run([chunk = std::move(chunk)](State& state) { return state.stageChunk(chunk); });
}

QFuture<Expected<void>> CloudAssetWorker::receiveChunk(CloudChunk chunk, QString file, QString sha256)
{
    return run([chunk = std::move(chunk), file = std::move(file), sha256 = std::move(sha256)](State& state) {
        return state.receiveChunk(chunk, file, sha256);
    });
}

QFuture<Expected<std::optional<CloudPortableFile>>> CloudAssetWorker::archivePortableFile(ClipPayloadRef urlPayload, qint64 maximumBytes)
{
    return run([urlPayload = std::move(urlPayload), maximumBytes](State& state) { return state.archivePortableFile(urlPayload, maximumBytes); });
}

QFuture<Expected<CloudAssetWorker::RestoreOutcome>> CloudAssetWorker::restorePortableFile(CloudPortableFile file)
{
    return run([file = std::move(file)](State& state) { return state.restorePortableFile(file); });
}

QFuture<void> CloudAssetWorker::removeStagedFile(QString name)
{
    return run([name = std::move(name)](State& state) { state.removeStagedFile(name); });
}

QFuture<void> CloudAssetWorker::sweepStaging()
{
    return run([](State& state) { state.sweepStaging(); });
}

// ---------------------------------------------------------------------------
// The work

Expected<void> CloudAssetWorker::State::prepareStaging(const QByteArray& manifest) const
{
    VORLEN_TRY(makeFolder(syncFolder, ownerOnlyFolder));
    const QString path = syncFolder + QLatin1Char('/') + manifestFileName();
    // A manifest that is already there stays, whatever it holds; a repeated call only sets the
    // folder's permissions again.
    if (entryExists(path))
        return {};
    return writePrivateFile(path, vault->seal(manifest));
}

Expected<CloudAssetWorker::StagedChunk> CloudAssetWorker::State::stageChunk(const CloudChunk& chunk) const
{
    VORLEN_TRY(validateCloudChunk(chunk.payload, chunk.index));
    const QString name = keys->assetName(chunk.payload, chunk.index);
    // The validation has to come first, as the optional span is dereferenced without a check.
    // receiveChunk() relies on the same order.
    const CloudChunkSpan span = *cloudChunkSpan(chunk.payload.byteCount, chunk.index);

    // A chunk received from another machine is staged as it came; otherwise
    // it is cut from the whole payload, which is opened (and checked) whole.
    QByteArray bytes;
    // Any error from this read is dropped, not only a missing file: the chunk is then cut from the
    // whole payload.
    if (Expected<QByteArray> received = vault->payloadData(ClipPayloadRef { name + QStringLiteral(".chunk"), span.length })) {
        bytes = std::move(*received);
    } else {
        if (!vault->exists(chunk.payload.fileName))
            return std::unexpected(PayloadVaultError::payloadMissing(chunk.payload.fileName));
        const QByteArray whole = VORLEN_TRY(ownPayload(*vault, chunk.payload));
        if (whole.size() != chunk.payload.byteCount)
            return std::unexpected(CloudSyncError::invalidRecord());
        // A span with offset 8 and length 4 takes bytes 8 to 11. The size check above is needed
        // because mid() on shorter data returns fewer bytes without an error.
        bytes = whole.mid(qsizetype(span.offset), qsizetype(span.length));
    }

    VORLEN_TRY(makeFolder(staging, ownerOnlyFolder));
    const QString path = staging + QLatin1Char('/') + name;
    VORLEN_TRY(writePrivateFile(path, keys->seal(bytes)));
    // The hash is taken over the plain bytes, not the sealed ones; receiveChunk() compares it
    // after opening the chunk.
    return StagedChunk { path, sha256Hex(bytes) };
}

Expected<void> CloudAssetWorker::State::receiveChunk(const CloudChunk& chunk, const QString& file, const QString& sha256) const
{
    VORLEN_TRY(validateCloudChunk(chunk.payload, chunk.index));
    const CloudChunkSpan span = *cloudChunkSpan(chunk.payload.byteCount, chunk.index);
    struct stat status {};
    // lstat() makes a symbolic link fail the S_ISREG test instead of being followed.
    if (::lstat(QFile::encodeName(file).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::unexpected(fileError(QStringLiteral("readFailed"), QStringLiteral("The downloaded chunk is not there: ") + file));
    const qint64 sealedLength = span.length + CloudRecordKeys::sealOverhead;
    // Sealing adds a fixed number of bytes, so the exact file size is known beforehand and a file
    // of another length is refused before it is read.
    if (qint64(status.st_size) != sealedLength)
        return std::unexpected(CloudSyncError::invalidRecord());
    const std::optional<QByteArray> sealed = readRegularFile(file, sealedLength);
    // Checked again on the bytes read, as the file may have changed since lstat().
    if (!sealed || sealed->size() != sealedLength)
        return std::unexpected(fileError(QStringLiteral("readFailed"), QStringLiteral("The downloaded chunk could not be read: ") + file));
    const QByteArray bytes = VORLEN_TRY(keys->open(*sealed));
    if (sha256Hex(bytes) != sha256)
        return std::unexpected(CloudSyncError::invalidRecord());
    // Stored before the search below, so that this chunk counts among those present, and under the
    // name where stageChunk() looks for a received chunk.
    VORLEN_TRY(vault->writePayload(bytes, keys->assetName(chunk.payload, chunk.index) + QStringLiteral(".chunk"), span.length));

    // The payload is whole once every chunk is here, in whatever order they came.
    const qint64 count = *cloudChunkCount(chunk.payload.byteCount);
    QStringList names;
    for (qint64 index = 0; index < count; ++index) {
        names.append(keys->assetName(chunk.payload, index) + QStringLiteral(".chunk"));
        // A missing chunk is a success, not an error: a later call does the join. If three chunks
        // arrive as 2, 0, 1, the first call stops at index 0, the second at index 1, and the third
        // finds them all.
        if (!vault->exists(names.last()))
            return {};
    }
    QByteArray joined;
    joined.reserve(qsizetype(chunk.payload.byteCount));
    // Joined by index, not by arrival, with each part read at its expected length. The chunk files
    // stay in the vault, where stageChunk() can use them again.
    for (qint64 index = 0; index < count; ++index) {
        const CloudChunkSpan part = *cloudChunkSpan(chunk.payload.byteCount, index);
        joined.append(VORLEN_TRY(vault->payloadData(ClipPayloadRef { names[index], part.length })));
    }
    return vault->writePayload(joined, chunk.payload.fileName, chunk.payload.byteCount);
}

Expected<std::optional<CloudPortableFile>> CloudAssetWorker::State::archivePortableFile(const ClipPayloadRef& urlPayload,
    qint64 maximumBytes) const
{
    const QByteArray urlText = VORLEN_TRY(vault->payloadData(urlPayload));
    const std::optional<QString> path = localPath(urlText);
    if (!path)
        return std::unexpected(CloudSyncError::invalidRecord());
    // The smaller limit wins, since the archive must itself fit into chunks to be sent.
    const std::optional<PortableArchive::Collected> collected
        = VORLEN_TRY(PortableArchive::collectFileWrapper(*path, std::min(maximumBytes, cloudChunkablePayloadLimit)));
    // Success with an empty value tells the caller that there is no archive for this file, as
    // distinct from a failure.
    if (!collected)
        return std::nullopt;
    const QByteArray contents = VORLEN_TRY(PortableArchive::serializedRepresentation(*collected));
    // Content-addressed: equal files and equal trees share one archive.
    const ClipPayloadRef archive { QStringLiteral("portable-") + keys->contentDigest(contents) + QStringLiteral(".archive"), contents.size() };
    // The name is derived from the contents, so an archive already stored under it is not written
    // again.
    if (!vault->exists(archive.fileName))
        VORLEN_TRY(vault->writePayload(contents, archive.fileName, archive.byteCount));
    return CloudPortableFile { urlPayload, archive, QFileInfo(*path).fileName() };
}

Expected<CloudAssetWorker::RestoreOutcome> CloudAssetWorker::State::restorePortableFile(const CloudPortableFile& file) const
{
    // The archive's name is checked further down, where it is first used as a file name; until
    // then only its hash goes into a path.
    if (!PayloadVault::isValidPayloadFileName(file.name) || !PayloadVault::isValidPayloadFileName(file.urlPayload.fileName))
        return std::unexpected(CloudSyncError::invalidRecord());

    // The machine that made the archive, or any machine where the file is
    // at the place the clip names, keeps using that file.
    if (!vault->exists(file.urlPayload.fileName))
        return RestoreOutcome::waitingForURL;
    // Reads past the companion on purpose: after an earlier restore it names the restored copy,
    // which would then pass for the original.
    const std::optional<QString> original = localPath(VORLEN_TRY(ownPayload(*vault, file.urlPayload)));
    if (!original)
        return std::unexpected(CloudSyncError::invalidRecord());
    if (entryExists(*original))
        return RestoreOutcome::originalPresent;

    const QString files = syncFolder + QStringLiteral("/Files");
    // Hashing the archive's name gives each archive a folder of 64 hex digits, so two different
    // archives that both hold a "notes.txt" do not collide.
    const QString folder = files + QLatin1Char('/') + sha256Hex(file.archive.fileName.toUtf8());
    const QString target = folder + QLatin1Char('/') + file.name;
    RestoreOutcome outcome = RestoreOutcome::alreadyRestored;
    // A target that exists is taken as it is, without comparing it to the archive, so changes made
    // to a restored copy survive.
    if (!entryExists(target)) {
        if (!PayloadVault::isValidPayloadFileName(file.archive.fileName))
            return std::unexpected(CloudSyncError::invalidRecord());
        if (!vault->exists(file.archive.fileName))
            return std::unexpected(PayloadVaultError::payloadMissing(file.archive.fileName));
        const QByteArray contents = VORLEN_TRY(ownPayload(*vault, file.archive));
        // Made one after the other so that both get the owner-only permissions; makeFolder() on
        // the inner one alone would leave the outer one at the defaults.
        VORLEN_TRY(makeFolder(files, ownerOnlyFolder));
        VORLEN_TRY(makeFolder(folder, ownerOnlyFolder));
        // An archive that is not a tree is simply the file's own bytes and is written out
        // unchanged.
        if (PortableArchive::isTreeArchive(contents))
            VORLEN_TRY(PortableArchive::restoreTree(contents, target));
        else
            VORLEN_TRY(writePrivateFile(target, contents));
        outcome = RestoreOutcome::restored;
    }
    const QByteArray url = QUrl::fromLocalFile(target).toEncoded();
    // Written last, so that the companion does not name a target that failed to be restored. It is
    // also written when the target was already there, which completes an earlier run that stopped
    // between the two steps.
    VORLEN_TRY(vault->writePayload(url, file.urlPayload.fileName + PayloadVault::companionSuffix(), url.size()));
    return outcome;
}

void CloudAssetWorker::State::removeStagedFile(const QString& name) const
{
    // A name that fails the check is ignored without an error, and so is a removal that does not
    // succeed.
    if (PayloadVault::isValidPayloadFileName(name))
        QFile::remove(staging + QLatin1Char('/') + name);
}

void CloudAssetWorker::State::sweepStaging() const
{
    QDir folder(staging);
    // Hidden adds dot files and System adds dangling links, which a plain listing leaves out.
    // Subfolders stay, and a missing folder lists nothing. Chunks staged but not yet sent go too
    // and have to be staged again.
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        folder.remove(name);
}

} // namespace vorlen
