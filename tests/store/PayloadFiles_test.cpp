/*
 * Exercises PayloadFiles over a real vault in a temporary folder: delayed removal of payloads,
 * restoring them, checking whether clips can be opened, and sweeping orphans. The Files fixture
 * seals payloads into the vault and hands back the representations that the tests pass on. Several
 * tests put a second vault with another key over the same folder; as the pack belongs to one vault
 * at a time, they call releasePack before the other vault uses it.
 */
#include "model/ClipItem.h"
#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "store/database/PayloadFiles.h"
#include "support/MemoryKeychain.h"
#include "support/PackedPayloadTime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vorlen {
namespace {

// A vault over its own folder with a fixed key, as the store's files see it.
struct Files {
    // The order of these members matters: open reads dir while vault is being initialised, and
    // files is built from *vault.
    QTemporaryDir dir;
    QByteArray key = QByteArray(32, '\x21');
    std::shared_ptr<PayloadVault> vault = open(key);
    PayloadFiles files { *vault };

    // Makes a further vault over the same folder on every call. The key is passed in the options
    // and the keychain is a new one, so two vaults share nothing but the files.
    std::shared_ptr<PayloadVault> open(const QByteArray& withKey)
    {
        PayloadVault::Options options;
        options.payloadsDirectory = dir.filePath(QStringLiteral("Payloads"));
        options.keyData = withKey;
        return PayloadVault::create(std::make_shared<test::MemoryKeychain>(), options).value();
    }

    // Takes the vault to store into, so a test can seal a payload under a foreign key in the same
    // folder.
    ClipRepresentation store(const QByteArray& bytes, PayloadVault& into)
    {
        return ClipRepresentation { QStringLiteral("text/plain"), ClipRepresentationRole::plainText,
            into.storePayload(bytes, QStringLiteral("txt")).value(), std::nullopt };
    }
    ClipRepresentation store(const QByteArray& bytes) { return store(bytes, *vault); }
    QString folder() const { return vault->payloadsDirectory(); }

    // Sets when a stored payload was written, a file or packed.
    void age(const QString& fileName, const QDateTime& when)
    {
        // A payload without a file of its own is taken to be in the pack, where its time is set
        // through the pack instead.
        QFile file(folder() + QLatin1Char('/') + fileName);
        if (!file.exists()) {
            // The pack is the vault's alone while it has it open.
            vault->releasePack();
            ASSERT_TRUE(test::setPackedPayloadTime(vault->packPath(), fileName, when)) << fileName.toStdString();
            return;
        }
        // Qt sets a file's time through its open handle, so the file has to be open first.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }
};

TEST(PayloadFiles, FilesOfRemovedRowsStayUntilTheirRemovalIsSaved)
{
    Files f;
    const ClipRepresentation gone = f.store("gone");
    const ClipRepresentation undone = f.store("undone");
    const ClipRepresentation cameBack = f.store("came back");
    // Taken while the payload still exists: restoreIfMissing wants the sealed bytes, not the plain
    // text.
    const QByteArray undoneSealed = f.vault->sealedBytes(undone.payload.fileName).value();
    ClipItem live;
    live.setRepresentations({ cameBack });
    ASSERT_TRUE(f.files.verify(live));
    ASSERT_FALSE(f.files.verifiedFileNames().isEmpty());

    // Verified names are forgotten at once although the files stay, so cameBack has to be verified
    // again before it counts as present.
    f.files.removeAfterSave({ gone, undone, cameBack });
    EXPECT_TRUE(f.files.verifiedFileNames().isEmpty());
    EXPECT_TRUE(f.vault->exists(gone.payload.fileName)) << "a crash before the save keeps the row, and so its file";
    // An undo puts one back, a live row names another again: neither may go.
    f.files.restoreIfMissing(undone.payload.fileName, undoneSealed);
    // Verifying the live clip after the removal was asked for is what keeps cameBack through the
    // commit below.
    ASSERT_TRUE(f.files.verify(live));

    // Stands for the database save having succeeded. Of the three payloads handed over, "gone"
    // alone was neither restored nor verified since, so it is the one deleted.
    f.files.saveCommitted();
    EXPECT_FALSE(f.vault->exists(gone.payload.fileName));
    EXPECT_TRUE(f.vault->exists(undone.payload.fileName));
    EXPECT_TRUE(f.vault->exists(cameBack.payload.fileName));
    EXPECT_TRUE(f.files.awaitingRemoval().isEmpty());
}

TEST(PayloadFiles, RestoringNeverOverwritesAFileThatIsThere)
{
    Files f;
    const ClipRepresentation kept = f.store("kept");
    // Sealed under the same key, so an overwrite would still open, but as "other"; the content
    // check below tells the two apart.
    f.files.restoreIfMissing(kept.payload.fileName, f.vault->seal("other"));
    // The name leads out of the payload folder, and nothing may be written there.
    f.files.restoreIfMissing(QStringLiteral("../escape"), f.vault->seal("x"));
    EXPECT_EQ(f.vault->payloadData(kept.payload).value(), "kept");
    EXPECT_FALSE(QFile::exists(QDir(f.folder()).filePath("../escape")));
}

TEST(PayloadFiles, CheckCountsEachUnopenedClipOnceByItsWorstFile)
{
    Files f;
    const ClipRepresentation fine = f.store("fine");
    const ClipRepresentation cut = f.store("cut short");
    // Keeps the first 20 sealed bytes: the payload is still there under its name but no longer
    // opens, which makes it damaged and not missing.
    ASSERT_TRUE(f.vault->restoreSealed(cut.payload.fileName, f.vault->sealedBytes(cut.payload.fileName).value().left(20)));
    // The pack is one vault's at a time.
    f.vault->releasePack();
    // The second vault is a temporary that ends with this statement, so it no longer holds the
    // pack when the next payload is stored.
    const ClipRepresentation foreign = f.store("foreign", *f.open(PayloadKeys::generateKeyData().value()));
    const ClipPayloadRef missing { QStringLiteral("missing.txt"), 4 };
    // One byte above the limit up to which the check opens payloads.
    const ClipPayloadRef large = f.store(QByteArray(PayloadFiles::checkOpenLimit + 1, 'x')).payload;

    PayloadCheckRequest request;
    // Clip by clip: the first is fine; the second has a missing and a damaged file and counts as
    // missing alone; the third is damaged; the fourth is sealed under another key; the fifth has
    // no payloads and adds to checkedClips only. That makes 5 checked and 1 + 1 + 1 = 3 in the
    // message.
    for (const QList<ClipPayloadRef>& clip : QList<QList<ClipPayloadRef>> {
             { fine.payload, large },
             { fine.payload, missing, cut.payload },
             { cut.payload },
             { foreign.payload },
             {},
         })
        request.addClip(clip);
    const PayloadCheckReport report = PayloadFiles::check(*f.vault, request);
    EXPECT_EQ(report.checkedClips, 5);
    EXPECT_EQ(report.missingClips, 1);
    EXPECT_EQ(report.damagedClips, 1);
    EXPECT_EQ(report.unopenedClips, 1);
    // The foreign clip does not set this, because "fine" opens with this vault's key.
    EXPECT_FALSE(report.keyringLacksSealingKey);
    // The request carries no named files and no cutoff, so nothing may be swept.
    EXPECT_FALSE(report.swept);
    EXPECT_EQ(report.message(),
        "3 clips could not be opened: their saved content is missing, damaged or sealed with a key this keyring does not hold.");
    const PayloadCheckReport one { .checkedClips = 2, .missingClips = 1 };
    EXPECT_EQ(one.message(),
        "1 clip could not be opened: its saved content is missing, damaged or sealed with a key this keyring does not hold.");
    EXPECT_EQ(PayloadCheckReport {}.message(), std::nullopt);
}

TEST(PayloadFiles, CheckTellsAKeyringThatHoldsNoneOfTheSealingKeys)
{
    Files f;
    const ClipRepresentation small = f.store("small");
    const ClipRepresentation large = f.store(QByteArray(PayloadFiles::checkOpenLimit + 1, 'x'));
    // Its generated key opens neither payload, as both were sealed by f.vault.
    const std::shared_ptr<PayloadVault> otherKey = f.open(PayloadKeys::generateKeyData().value());
    // The pack is one vault's at a time: each lets go of it before the other reads.
    const auto check = [&](const PayloadVault& vault, const PayloadCheckRequest& request) {
        f.vault->releasePack();
        otherKey->releasePack();
        return PayloadFiles::check(vault, request);
    };

    PayloadCheckRequest request;
    request.addClip({ small.payload });
    EXPECT_TRUE(check(*otherKey, request).keyringLacksSealingKey);
    EXPECT_FALSE(check(*f.vault, request).keyringLacksSealingKey);
    // With only large payloads one of them is opened to tell.
    request = {};
    request.addClip({ large.payload });
    const PayloadCheckReport report = check(*otherKey, request);
    EXPECT_TRUE(report.keyringLacksSealingKey);
    EXPECT_EQ(report.message(), "Clips saved earlier were sealed with a key this keyring does not hold; they are kept unopened.");
    EXPECT_FALSE(check(*f.vault, request).keyringLacksSealingKey);
    // Nothing sealed at all: nothing to say about keys.
    EXPECT_FALSE(check(*otherKey, PayloadCheckRequest {}).keyringLacksSealingKey);
}

TEST(PayloadFiles, SweepRemovesOnlyOldFilesThatNothingNames)
{
    Files f;
    // Files are aged to 60 seconds on either side of this moment, so the outcome does not hang on
    // how long the test takes.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-1);
    const QString named = f.store("named").payload.fileName;
    const QString oldOrphan = f.store("old orphan").payload.fileName;
    const QString youngOrphan = f.store("young orphan").payload.fileName;
    // The request does not name the companion; it has to survive because its name is the named
    // file's plus the companion suffix.
    const QString companion = named + PayloadVault::companionSuffix();
    ASSERT_TRUE(f.vault->writePayload("resolved", companion, 8));
    const QString strayTemporary = QStringLiteral("5F0E.txt.aB3dEf");
    // Names kept by their id: one that only shares the named file's id is still an orphan.
    const QString namedTemporary = named + QStringLiteral(".aB3dEf");
    ASSERT_TRUE(f.vault->writePayload("partial", namedTemporary, 7));
    // Written straight into the folder as an empty file, past the vault, like a leftover of an
    // interrupted write.
    QFile(QDir(f.folder()).filePath(strayTemporary)).open(QIODevice::WriteOnly);
    QDir(f.folder()).mkdir(QStringLiteral("folder"));
    for (const QString& name : { named, oldOrphan, companion, strayTemporary, namedTemporary })
        f.age(name, cutoff.addSecs(-60));
    f.age(youngOrphan, cutoff.addSecs(60));

    PayloadCheckRequest request;
    request.addNamedFile(named);
    // Comes after the last addNamedFile, and before the check that looks names up.
    request.sealNamedFiles();
    request.orphanCutoff = cutoff;
    const PayloadCheckReport report = PayloadFiles::check(*f.vault, request);
    EXPECT_TRUE(report.swept);
    // The three are oldOrphan, strayTemporary and namedTemporary. The young orphan is past the
    // cutoff, and the subfolder is no file.
    EXPECT_EQ(report.removedOrphans, 3);
    QStringList left;
    for (const PayloadVault::StoredFile& file : f.vault->storedFiles())
        left.append(file.fileName);
    left.sort();
    QStringList expected { named, companion, youngOrphan };
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QDir(f.folder()).exists(QStringLiteral("folder")));
}

TEST(PayloadFiles, CompactNamesGiveBackEachNameAndTellApartNamesThatShareAnId)
{
    const QString id = QStringLiteral("0F5A8E2C-1B3D-4E6F-8A9B-0C1D2E3F4A5B");
    // The same id with different endings, without one and in lower case, then names without a full
    // id and an empty one. Each has to come back letter for letter, so no two may be folded
    // together.
    const QStringList names {
        id + QStringLiteral(".txt"),
        id + QStringLiteral(".png"),
        id,
        id + QStringLiteral(".txt.aB3dEf"),
        id.toLower() + QStringLiteral(".txt"),
        QStringLiteral("5F0E.txt"),
        QStringLiteral("missing.txt"),
        QString(),
    };
    PayloadCheckRequest request;
    QList<ClipPayloadRef> refs;
    for (const QString& name : names)
        refs.append({ name, name.size() });
    request.addClip(refs);
    EXPECT_EQ(request.clipPayloads(request.clips.front()), refs);

    // Each name is named alone, whatever it shares with the others.
    for (qsizetype chosen = 0; chosen < names.size(); ++chosen) {
        // All the names are known to the request but just one is marked as named, so a lookup that
        // compared ids alone would also match the others.
        PayloadCheckRequest sweep;
        for (const QString& name : names)
            sweep.names.add(name);
        sweep.addNamedFile(names[chosen]);
        // Added twice on purpose: sealing has to leave a single entry, as the size check expects.
        sweep.addNamedFile(names[chosen]);
        sweep.sealNamedFiles();
        ASSERT_EQ(sweep.namedFiles->size(), 1u);
        for (qsizetype other = 0; other < names.size(); ++other)
            EXPECT_EQ(sweep.namesFile(names[other]), other == chosen) << names[chosen].toStdString() << " / " << names[other].toStdString();
        // Shares the id but was never added, so it has to be unknown and not match by its id.
        EXPECT_FALSE(sweep.namesFile(id + QStringLiteral(".gif")));
    }
    EXPECT_FALSE(PayloadCheckRequest {}.namesFile(names.front()));
}

} // namespace
} // namespace vorlen
