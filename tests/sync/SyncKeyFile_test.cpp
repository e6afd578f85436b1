/*
 * Two simulated machines share one temporary sync folder, and a key file in a second temporary
 * directory carries the sync key from one keychain to the other. The first test follows the path
 * that works: both machines write under different keys, one exports, the other imports, and a
 * further pass on each must open everything. The second gathers refusals on import and export, and
 * checks that they leave the importing machine's key and the sync folder as they were. The
 * machines exchange clips only through pass(), so the order of those calls decides what each one
 * can see.
 */
#include "DriveHarness.h"

#include "sync/SyncKeyFile.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorlen;
using vorlen::test::DriveMachine;

namespace {

const QString service = PayloadKeys::defaultService();

Expected<void> exportTo(DriveMachine& machine, const QString& passphrase, const QString& path, const std::optional<QString>& syncFolder)
{
    // The refusal test searches the exported file for the text "memlimit":8192, which these limits
    // produce. With other limits its replacement would match nothing and the file would import
    // normally.
    return SyncKeyFile::exportKey(*machine.harness.keychain, service, passphrase, path, syncFolder, SyncKeyFile::Limits::minimum());
}

} // namespace

TEST(SyncKeyFile, CarriesTheKeySoTheOtherMachineOpensWhatTheFirstWrote)
{
    QTemporaryDir syncFolder;
    QTemporaryDir stick;
    DriveMachine a(syncFolder.path());
    DriveMachine b(syncFolder.path());
    const QByteArray keyOfA = a.syncKey();
    const QByteArray formerKeyOfB = b.syncKey();
    // If both machines held the same key, the checks on the unopened file and on the remembered
    // key would prove nothing.
    ASSERT_NE(keyOfA, formerKeyOfB);

    const auto clip = a.addStoredClip("sealed for b");
    // This pass must come before b's first, so that a's state file is already in the folder when b
    // looks.
    a.pass();
    const auto own = b.addStoredClip("b's before import");
    const test::PassReport before = b.pass();
    EXPECT_EQ(before.snapshots.unopened().size(), 1) << "a's state file does not open under b's own key";
    EXPECT_TRUE(b.harness.context->fetch<ClipItem>().value().size() == 1);

    const QString keyFile = stick.filePath("vorlen.synckey");
    ASSERT_TRUE(exportTo(a, "correct horse battery", keyFile, syncFolder.path()));
    // Qt gives each class of user one hex digit, with group and others in the last two. Owner-only
    // read and write is 0x6600, which this mask turns into 0; a file readable by its group
    // (0x0040) would fail.
    EXPECT_EQ(QFileInfo(keyFile).permissions() & 0x0077, 0);
    QFile file(keyFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(keyOfA));

    const Expected<void> imported = SyncKeyFile::importKey(*b.harness.keychain, service, "correct horse battery", keyFile);
    ASSERT_TRUE(imported) << imported.error().description().toStdString();
    EXPECT_EQ(b.syncKey(), keyOfA);
    const QList<QByteArray> remembered = PayloadKeys::loadLegacyKeys(*b.harness.keychain, service).value();
    EXPECT_TRUE(remembered.contains(formerKeyOfB)) << "the replaced key is kept";

    // The next pass opens a's files and seals with the imported key; what b
    // sealed before under its former key still opens.
    const test::PassReport after = b.pass();
    EXPECT_TRUE(after.snapshots.unopened().isEmpty());
    EXPECT_TRUE(after.snapshots.rejected().isEmpty());
    EXPECT_EQ(b.harness.context->fetch<ClipItem>().value().size(), 2);
    // The payload reference comes from a's clip but is looked up in b's vault, so the same
    // reference must work on both machines.
    EXPECT_EQ(b.harness.vault->payloadData(clip->representations().first().payload).value(), "sealed for b");
    // This has to follow b's second pass, the first one in which b seals with the key a holds.
    const test::PassReport atA = a.pass();
    EXPECT_TRUE(atA.snapshots.rejected().isEmpty());
    EXPECT_EQ(a.harness.context->fetch<ClipItem>().value().size(), 2);
    EXPECT_EQ(a.harness.vault->payloadData(own->representations().first().payload).value(), "b's before import");

    // No key, old or new, lies anywhere in the sync folder.
    QDirIterator files(syncFolder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int count = 0;
    while (files.hasNext()) {
        QFile synced(files.next());
        ASSERT_TRUE(synced.open(QIODevice::ReadOnly));
        const QByteArray bytes = synced.readAll();
        EXPECT_FALSE(bytes.contains(keyOfA)) << synced.fileName().toStdString();
        EXPECT_FALSE(bytes.contains(formerKeyOfB)) << synced.fileName().toStdString();
        ++count;
    }
    // A floor on the count keeps the loop above from passing on an empty folder.
    EXPECT_GE(count, 4);
}

TEST(SyncKeyFile, RefusesWrongPassphrasesDamagedFilesAndTheSyncFolder)
{
    QTemporaryDir syncFolder;
    QTemporaryDir stick;
    DriveMachine a(syncFolder.path());
    DriveMachine b(syncFolder.path());
    const QByteArray keyOfB = b.syncKey();
    const QString keyFile = stick.filePath("key.json");
    ASSERT_TRUE(exportTo(a, "passphrase", keyFile, syncFolder.path()));

    // Each import here targets b, so the one key comparison after the refusals covers them all.
    const auto importWith = [&](const QString& passphrase, const QString& path) {
        return SyncKeyFile::importKey(*b.harness.keychain, service, passphrase, path);
    };
    EXPECT_EQ(importWith("Passphrase", keyFile).error(), SyncKeyFileError::wrongPassphrase());
    EXPECT_EQ(importWith("", keyFile).error(), SyncKeyFileError::emptyPassphrase());

    QFile original(keyFile);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    const auto damagedCopy = [&](const QString& name, const QByteArray& content) {
        QFile copy(stick.filePath(name));
        copy.open(QIODevice::WriteOnly);
        copy.write(content);
        // Returning destroys the QFile, which flushes and closes it before the import reads the
        // copy.
        return copy.fileName();
    };
    EXPECT_EQ(importWith("passphrase", damagedCopy("cut.json", bytes.left(bytes.size() / 2))).error(), SyncKeyFileError::damaged());
    // replace() edits in place, hence the copy of bytes. The pattern has no space after the colon
    // and must match the exported text exactly.
    EXPECT_EQ(importWith("passphrase", damagedCopy("v9.json", QByteArray(bytes).replace("\"version\":1", "\"version\":9"))).error(),
        SyncKeyFileError::unsupportedVersion());
    EXPECT_EQ(importWith("passphrase", damagedCopy("greedy.json", QByteArray(bytes).replace("\"memlimit\":8192", "\"memlimit\":99999999999"))).error(),
        SyncKeyFileError::damaged());
    EXPECT_FALSE(importWith("passphrase", stick.filePath("absent.json")));
    EXPECT_EQ(b.syncKey(), keyOfB) << "nothing changed by a refused import";

    // Not into the sync folder, nor through a link into it.
    EXPECT_EQ(exportTo(a, "passphrase", syncFolder.filePath("key.json"), syncFolder.path()).error(), SyncKeyFileError::insideSyncFolder());
    ASSERT_TRUE(QDir().mkpath(syncFolder.filePath("Vorlen")));
    ASSERT_TRUE(QFile::link(syncFolder.filePath("Vorlen"), stick.filePath("innocent")));
    // The path as written lies outside the sync folder; only resolving the link reveals where it
    // leads, which is why its target directory is created first.
    EXPECT_EQ(exportTo(a, "passphrase", stick.filePath("innocent/key.json"), syncFolder.path()).error(), SyncKeyFileError::insideSyncFolder());
    EXPECT_FALSE(QFile::exists(syncFolder.filePath("key.json")));
    EXPECT_FALSE(QFile::exists(syncFolder.filePath("Vorlen/key.json")));

    // Nor through a link that stands at the name itself; the link is left as it was.
    const QString linked = stick.filePath("vorlen.synckey");
    // The link's target does not exist. An export that wrote through the link would create it
    // inside the sync folder, and the exists() check below would find it.
    ASSERT_TRUE(QFile::link(syncFolder.filePath("Vorlen/carried.synckey"), linked));
    const Expected<void> throughLink = exportTo(a, "passphrase", linked, syncFolder.path());
    ASSERT_FALSE(throughLink);
    EXPECT_EQ(throughLink.error().code, "unwritable");
    EXPECT_FALSE(QFile::exists(syncFolder.filePath("Vorlen/carried.synckey")));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
}
