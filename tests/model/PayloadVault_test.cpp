#include "model/PayloadKeys.h"
#include "model/PayloadVault.h"
#include "platform/KeychainReadAhead.h"
#include "platform/Sha256.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"
#include "support/SampleDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

using namespace vorlen;
using vorlen::test::MemoryKeychain;

namespace {

const QString service = PayloadKeys::defaultService();

// The permission bits as the file system holds them.
unsigned mode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFF;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every file below a folder with its content, to prove nothing changed.
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, test::readFileBytes(path));
    }
    return files;
}

class PayloadVaultTest : public ::testing::Test {
protected:
    std::shared_ptr<PayloadVault> makeVault()
    {
        auto vault = PayloadVault::create(m_keychain);
        EXPECT_TRUE(vault.has_value()) << (vault ? "" : qPrintable(vault.error().message));
        return vault ? *vault : nullptr;
    }
    QByteArray keyOf(const QString& account) { return m_keychain->item(account).value().value; }

    vorlen::test::TempHome m_home;
    std::shared_ptr<MemoryKeychain> m_keychain = std::make_shared<MemoryKeychain>();
};

} // namespace

TEST_F(PayloadVaultTest, SealsPayloadsIntoOwnerOnlyStorageThatOpensAgain)
{
    auto vault = makeVault();
    ASSERT_TRUE(vault);
    EXPECT_TRUE(vault->payloadsDirectory().endsWith("/Tamrix/Payloads"));
    EXPECT_EQ(mode(vault->payloadsDirectory()), 0700u);
    EXPECT_EQ(vault->packPath(), vault->payloadsDirectory() + ".pack");

    for (const QByteArray& data : { QByteArray(), QByteArray("hello"), QByteArray(100000, '\x7f') }) {
        const ClipPayloadRef ref = vault->storePayload(data, "png").value();
        EXPECT_EQ(ref.byteCount, data.size());
        EXPECT_TRUE(ref.fileName.endsWith(".png"));
        const QByteArray sealed = vault->sealedBytes(ref.fileName).value();
        EXPECT_EQ(sealed.size(), data.size() + 44);
        EXPECT_TRUE(sealed.startsWith(QByteArray("VORLEN-LOCAL-V2\0", 16)));
        EXPECT_FALSE(data.size() > 8 && sealed.contains(data.left(8)));
        EXPECT_EQ(vault->payloadData(ref).value(), data);
    }
    // Only the large payload is a file, and no temporary files are left
    // behind by the atomic writes; the small ones share the private pack.
    const QStringList files = QDir(vault->payloadsDirectory()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(mode(vault->payloadsDirectory() + "/" + files.first()), 0600u);
    EXPECT_EQ(mode(vault->packPath()), 0600u);
}

// Large payloads are sealed into their file piece by piece; the file must be
// the one-shot box exactly, whatever the length's remainder against the
// cipher's block, the padding of the authenticator or a piece.
TEST_F(PayloadVaultTest, LargePayloadsSealedInPiecesAreTheOneShotBox)
{
    auto vault = makeVault();
    ASSERT_TRUE(vault);
    const QByteArray localKey = keyOf(PayloadKeys::localKeyAccount());
    for (const qsizetype size : { qsizetype(3797), qsizetype(65536), qsizetype(3 * 65536 + 63), qsizetype(16 * 65536 + 1) }) {
        SCOPED_TRACE(size);
        QByteArray data(size, Qt::Uninitialized);
        randombytes_buf(data.data(), size_t(size));
        const ClipPayloadRef ref = vault->storePayload(data, "png").value();
        ASSERT_TRUE(QFileInfo::exists(*vault->filePath(ref.fileName)));
        QByteArray sealed = vault->sealedBytes(ref.fileName).value();
        ASSERT_EQ(sealed.size(), size + 44);
        EXPECT_EQ(PayloadVault::openBox(sealed.mid(16), localKey).value(), data);
        EXPECT_EQ(vault->payloadData(ref).value(), data);

        // A file sealed in one piece, as earlier builds wrote it, reads the same.
        ASSERT_TRUE(vault->restoreSealed(ref.fileName, vault->seal(data)));
        EXPECT_EQ(vault->payloadData(ref).value(), data);

        // The tag covers the last piece's tail.
        sealed[sealed.size() - 17] = char(sealed[sealed.size() - 17] ^ 1);
        ASSERT_TRUE(vault->restoreSealed(ref.fileName, sealed));
        EXPECT_FALSE(vault->payloadData(ref).has_value());
    }
    // A large rewrite under a packed name leaves only the file.
    const ClipPayloadRef small = vault->storePayload("small", "txt").value();
    const QByteArray large(200000, 'L');
    ASSERT_TRUE(vault->writePayload(large, small.fileName, large.size()));
    EXPECT_EQ(vault->payloadData({ small.fileName, large.size() }).value(), large);
    const QList<PayloadVault::StoredFile> stored = vault->storedFiles();
    EXPECT_EQ(std::count_if(stored.cbegin(), stored.cend(), [&](const auto& file) { return file.fileName == small.fileName; }), 1);
    EXPECT_TRUE(QFileInfo::exists(*vault->filePath(small.fileName)));
}

TEST_F(PayloadVaultTest, FileNamesAndExtensions)
{
    struct Case {
        const char* extension;
        const char* suffix;
    };
    const Case extensions[] = { { "", ".clip" }, { "...", ".clip" }, { ".jpeg", ".jpeg" }, { "tar.gz", ".tar.gz" }, { " -png- ", ".png" } };
    auto vault = makeVault();
    for (const Case& c : extensions) {
        const QString name = vault->storePayload("x", c.extension).value().fileName;
        EXPECT_TRUE(name.endsWith(c.suffix)) << c.extension << " -> " << qPrintable(name);
        EXPECT_EQ(name.size(), 36 + int(strlen(c.suffix)));
        EXPECT_EQ(name.left(36), name.left(36).toUpper());
    }

    struct NameCase {
        QString name;
        bool valid;
    };
    const NameCase names[] = {
        { "", false }, { ".", false }, { "..", false }, { "../x", false }, { "a/b", false }, { "a\\b", false },
        { QString("a") + QChar(u'\0') + "b", false }, { "...", true }, { "..x", true }, { "with space.png", true },
        { "A.png", true },
    };
    for (const NameCase& c : names)
        EXPECT_EQ(PayloadVault::isValidPayloadFileName(c.name), c.valid) << qPrintable(c.name);
}

TEST_F(PayloadVaultTest, UnsafeNamesAndBadDataGiveClearErrorsAndTouchNothing)
{
    QTemporaryDir outside;
    writeFile(outside.filePath("secret.txt"), "outside");
    auto vault = makeVault();
    const ClipPayloadRef good = vault->storePayload("keep", "txt").value();
    const QString folder = vault->payloadsDirectory();
    // A sibling of the payload folder, reachable with "../".
    writeFile(QFileInfo(folder).absolutePath() + "/victim", "victim");
    const auto before = tree(QFileInfo(folder).absolutePath());
    const auto outsideBefore = tree(outside.path());

    for (const QString& name : { QString(), QString("."), QString(".."), QString("../victim"), QString("a/b"),
             outside.filePath("secret.txt") }) {
        const Expected<void> written = vault->writePayload("data", name, 4);
        ASSERT_FALSE(written.has_value()) << qPrintable(name);
        EXPECT_EQ(written.error(), CloudSyncError::invalidRecord());
        const Expected<QByteArray> read = vault->payloadData({ name, 4 });
        ASSERT_FALSE(read.has_value()) << qPrintable(name);
        EXPECT_EQ(read.error(), CloudSyncError::invalidRecord());
    }
    // A byte count that does not match the data.
    const Expected<void> mismatch = vault->writePayload("data", "New.bin", 5);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().code, "invalidRecord");
    EXPECT_EQ(mismatch.error().message, "A sync record failed validation. Local data has been preserved.");

    EXPECT_EQ(tree(QFileInfo(folder).absolutePath()), before);
    EXPECT_EQ(tree(outside.path()), outsideBefore);

    // Missing, truncated and altered files.
    const Expected<QByteArray> missing = vault->payloadData({ "Nope.txt", 1 });
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "Payload file is missing: Nope.txt");

    const QByteArray sealed = vault->sealedBytes(good.fileName).value();
    struct Damage {
        const char* name;
        QByteArray bytes;
        const char* code;
    };
    QByteArray flipped = sealed;
    flipped[30] = char(flipped[30] ^ 0x01);
    const Damage damages[] = {
        { "flipped byte", flipped, "authenticationFailure" },
        { "truncated tag", sealed.left(sealed.size() - 1), "authenticationFailure" },
        { "marker only", sealed.left(20), "incorrectParameterSize" },
    };
    for (const Damage& d : damages) {
        // As a file an earlier build left, and as a packed row.
        writeFile(folder + "/Damaged.txt", d.bytes);
        ASSERT_TRUE(vault->restoreSealed("Packed.txt", d.bytes));
        for (const char* name : { "Damaged.txt", "Packed.txt" }) {
            const Expected<QByteArray> read = vault->payloadData({ name, 4 });
            ASSERT_FALSE(read.has_value()) << d.name << " " << name;
            EXPECT_EQ(read.error().code, d.code) << d.name << " " << name;
        }
    }
    EXPECT_EQ(vault->payloadData(good).value(), "keep");
}

TEST_F(PayloadVaultTest, KeysAreCreatedOnceAndTheLocalKeySealsEveryFile)
{
    auto first = makeVault();
    ASSERT_TRUE(first);
    EXPECT_EQ(m_keychain->items().size(), 3);
    const KeychainItem sync = m_keychain->item(PayloadKeys::syncKeyAccount()).value();
    const KeychainItem local = m_keychain->item(PayloadKeys::localKeyAccount()).value();
    EXPECT_TRUE(sync.synchronizable);
    EXPECT_EQ(sync.accessibility, KeychainAccessibility::afterFirstUnlock);
    EXPECT_FALSE(local.synchronizable);
    EXPECT_EQ(sync.value.size(), 32);
    EXPECT_EQ(local.value.size(), 32);
    EXPECT_NE(sync.value, local.value);
    const auto legacy = m_keychain->item(PayloadKeys::legacyKeyAccountPrefix() + sha256Hex(sync.value));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->value, sync.value);
    EXPECT_EQ(legacy->label, "Vorlen Legacy Payload Key");

    const ClipPayloadRef ref = first->storePayload("shared", "txt").value();
    // The pack is one vault's at a time: each lets go of it for the other.
    first->releasePack();
    auto second = makeVault();
    EXPECT_EQ(m_keychain->items().size(), 3);
    EXPECT_EQ(second->payloadData(ref).value(), "shared");
    second->releasePack();
    const QByteArray sealed = first->sealedBytes(ref.fileName).value();
    EXPECT_EQ(PayloadVault::openBox(sealed.mid(16), local.value).value(), "shared");
    // A marked file never falls back to the synchronisable key.
    EXPECT_FALSE(second->readPayload(PayloadVault::localFileMagic() + PayloadVault::sealBox("x", sync.value)).has_value());
}

TEST_F(PayloadVaultTest, OlderBoxesOpenWithTheKeysReadAtConstruction)
{
    const QByteArray remembered = PayloadKeys::generateKeyData().value();
    ASSERT_TRUE(PayloadKeys::saveLegacyKey(*m_keychain, service, remembered));
    auto vault = makeVault();
    const QByteArray sync = keyOf(PayloadKeys::syncKeyAccount());

    // Reads run on worker threads: once built, the vault never asks the
    // keychain again, so a keychain that now fails every call changes nothing.
    m_keychain->setSearchStatus(-25308);
    EXPECT_EQ(vault->readPayload(PayloadVault::sealBox("old", sync)).value(), "old");
    EXPECT_EQ(vault->readPayload(PayloadVault::sealBox("older", remembered)).value(), "older");
    const Expected<QByteArray> unknown = vault->readPayload(PayloadVault::sealBox("x", PayloadKeys::generateKeyData().value()));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().code, "authenticationFailure");
    m_keychain->setSearchStatus(std::nullopt);

    // The synchronisable item replaced before a start: its key opens new
    // boxes and is remembered, and the key it replaced still opens old ones.
    const QByteArray replaced = PayloadKeys::generateKeyData().value();
    auto keychain = std::make_shared<MemoryKeychain>();
    for (KeychainItem item : m_keychain->items()) {
        if (item.account == PayloadKeys::syncKeyAccount())
            item.value = replaced;
        keychain->insertItem(item);
    }
    auto restarted = PayloadVault::create(keychain).value();
    EXPECT_EQ(restarted->readPayload(PayloadVault::sealBox("new", replaced)).value(), "new");
    EXPECT_EQ(restarted->readPayload(PayloadVault::sealBox("old", sync)).value(), "old");
    EXPECT_TRUE(keychain->item(PayloadKeys::legacyKeyAccountPrefix() + sha256Hex(replaced)));
}

TEST_F(PayloadVaultTest, ALaunchReadsItsKeysAheadAndAsksAgainOnlyWhatFailedOrChanged)
{
    const KeychainQuery syncQuery { service, PayloadKeys::syncKeyAccount(), std::nullopt, true };
    const KeychainQuery legacyQuery { service, std::nullopt, PayloadKeys::legacyKeyLabel(), false };
    const auto readAhead = [&] { return std::make_shared<KeychainReadAhead>(m_keychain, PayloadKeys::vaultSearches(service)); };

    // The first launch: "not found" read ahead is the truth, and the keys are made.
    auto first = PayloadVault::create(readAhead()).value();
    EXPECT_EQ(m_keychain->items().size(), 3);
    const ClipPayloadRef ref = first->storePayload("kept", "txt").value();
    // The pack is one vault's at a time.
    first->releasePack();

    // A later launch: the three searches made ahead are all it asks; it adds nothing.
    const int searches = m_keychain->searchCalls();
    const int adds = m_keychain->addCalls();
    const auto ahead = readAhead();
    EXPECT_EQ(PayloadVault::create(ahead).value()->payloadData(ref).value(), "kept");
    EXPECT_EQ(m_keychain->searchCalls() - searches, 3);
    EXPECT_EQ(m_keychain->addCalls(), adds);
    // An answer serves once; a write forgets what was read before it.
    KeychainItem sync = m_keychain->item(PayloadKeys::syncKeyAccount()).value();
    sync.value = QByteArray(32, 'n');
    ASSERT_EQ(ahead->update(sync), KeychainStatus::success);
    EXPECT_EQ(ahead->copyMatching(syncQuery, false).values, QList<QByteArray> { sync.value });

    // A locked keychain read ahead is asked again for real, where it may be unlocked.
    m_keychain->setSearchStatus(KeychainStatus::interactionNotAllowed);
    const auto locked = readAhead();
    // The last search made ahead, and with it every other, has its answer.
    EXPECT_EQ(locked->copyMatching(legacyQuery, true).status, KeychainStatus::interactionNotAllowed);
    m_keychain->setSearchStatus(std::nullopt);
    auto unlocked = PayloadVault::create(locked);
    ASSERT_TRUE(unlocked.has_value()) << qPrintable(unlocked.error().message);
    EXPECT_EQ((*unlocked)->payloadData(ref).value(), "kept");
    EXPECT_EQ((*unlocked)->readPayload(PayloadVault::sealBox("new", sync.value)).value(), "new");
}

TEST_F(PayloadVaultTest, CompanionFileReplacesThePayloadForReading)
{
    auto vault = makeVault();
    const ClipPayloadRef ref = vault->storePayload("original", "url").value();
    const QString companion = vault->payloadsDirectory() + "/" + ref.fileName + ".resolved-url";
    ASSERT_TRUE(vault->writePayload("resolved", ref.fileName + ".resolved-url", 8));
    EXPECT_EQ(vault->payloadData(ref).value(), "resolved");

    writeFile(companion, "damaged");
    EXPECT_FALSE(vault->payloadData(ref).has_value());

    ASSERT_TRUE(vault->writePayload("resolved", ref.fileName + ".resolved-url", 8));
    ASSERT_TRUE(vault->remove(ref.fileName));
    EXPECT_EQ(vault->payloadData(ref).value(), "resolved");
    EXPECT_TRUE(QFileInfo::exists(companion)) << "a companion stays a file, however small";
}

TEST_F(PayloadVaultTest, StoredBytesCountsVisibleFilesInSubfoldersAndThePack)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Payloads");
    auto vault = PayloadVault::create(m_keychain, { folder, PayloadKeys::generateKeyData().value(), service }).value();
    EXPECT_EQ(vault->storedBytes(), 0);
    vault->storePayload(QByteArray(5000, 'f'), "bin").value();
    vault->storePayload("12345", "bin").value();
    QDir(folder).mkpath("sub");
    writeFile(folder + "/sub/blob", QByteArray(10, 'x'));
    writeFile(folder + "/.hidden", QByteArray(100, 'x'));
    const qint64 pack = QFileInfo(vault->packPath()).size() + QFileInfo(vault->packPath() + "-wal").size();
    EXPECT_GT(pack, 0);
    EXPECT_EQ(vault->storedBytes(), 5000 + 44 + 10 + pack);
}

TEST_F(PayloadVaultTest, SealedCopiesGoBackOwnerOnlyAndRemovalTakesOneSafeName)
{
    auto vault = makeVault();
    const ClipPayloadRef large = vault->storePayload(QByteArray(8000, 'L'), "bin").value();
    const QString path = vault->filePath(large.fileName).value();
    EXPECT_EQ(vault->sealedBytes(large.fileName).value(), test::readFileBytes(path));
    const ClipPayloadRef ref = vault->storePayload("kept sealed", "txt").value();
    for (const ClipPayloadRef& stored : { ref, large }) {
        const QByteArray sealed = vault->sealedBytes(stored.fileName).value();
        const QByteArray plain = vault->payloadData(stored).value();
        ASSERT_TRUE(vault->remove(stored.fileName));
        EXPECT_FALSE(vault->exists(stored.fileName));
        EXPECT_TRUE(vault->remove(stored.fileName)) << "a payload that is gone is no failure";
        EXPECT_EQ(vault->sealedBytes(stored.fileName).error().code, "payloadMissing");

        ::umask(022);
        ASSERT_TRUE(vault->restoreSealed(stored.fileName, sealed));
        EXPECT_EQ(vault->payloadData(stored).value(), plain);
    }
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_EQ(mode(vault->packPath()), 0600u);
    const QByteArray sealed = vault->sealedBytes(ref.fileName).value();

    // Names that could leave the folder touch nothing.
    writeFile(m_home.filePath("outside"), "x");
    for (const QString& name : { QStringLiteral("../outside"), QStringLiteral(".."), QString() }) {
        EXPECT_EQ(vault->remove(name).error().code, "invalidRecord");
        EXPECT_EQ(vault->restoreSealed(name, sealed).error().code, "invalidRecord");
        EXPECT_FALSE(vault->exists(name));
    }
    EXPECT_TRUE(QFileInfo::exists(m_home.filePath("outside")));
}

TEST_F(PayloadVaultTest, FileStateTellsMissingCutAndForeignFilesApart)
{
    auto vault = makeVault();
    const ClipPayloadRef good = vault->storePayload("twelve bytes", "txt").value();
    // Each kind both as a file an earlier build left and as a packed row.
    const QByteArray legacyBytes = PayloadVault::sealBox("old", keyOf(PayloadKeys::syncKeyAccount()));
    const ClipPayloadRef legacy { QStringLiteral("legacy.txt"), 3 };
    writeFile(vault->filePath(legacy.fileName).value(), legacyBytes);
    const ClipPayloadRef legacyPacked { QStringLiteral("legacy-packed.txt"), 3 };
    ASSERT_TRUE(vault->restoreSealed(legacyPacked.fileName, legacyBytes));
    const ClipPayloadRef cut = vault->storePayload("cut short", "txt").value();
    const QByteArray whole = vault->sealedBytes(cut.fileName).value();
    writeFile(vault->filePath(cut.fileName + "-file").value(), whole.left(whole.size() - 5));
    const ClipPayloadRef cutFile { cut.fileName + "-file", cut.byteCount };
    ASSERT_TRUE(vault->restoreSealed(cut.fileName, whole.left(whole.size() - 5)));
    const QByteArray foreignBytes = PayloadVault::localFileMagic() + PayloadVault::sealBox("foreign", PayloadKeys::generateKeyData().value());
    const ClipPayloadRef foreign { QStringLiteral("foreign.txt"), 7 };
    writeFile(vault->filePath(foreign.fileName).value(), foreignBytes);
    const ClipPayloadRef foreignPacked { QStringLiteral("foreign-packed.txt"), 7 };
    ASSERT_TRUE(vault->restoreSealed(foreignPacked.fileName, foreignBytes));

    using State = PayloadVault::FileState;
    struct Case {
        ClipPayloadRef ref;
        State withoutOpening;
        State opened;
    };
    const Case cases[] = {
        { good, State::intact, State::intact },
        { legacy, State::intact, State::intact },
        { legacyPacked, State::intact, State::intact },
        { { QStringLiteral("gone.txt"), 4 }, State::missing, State::missing },
        { { QStringLiteral("../escape"), 4 }, State::missing, State::missing },
        { cut, State::damaged, State::damaged },
        { cutFile, State::damaged, State::damaged },
        // Only opening tells a box sealed under a key we do not hold.
        { foreign, State::intact, State::notOpened },
        { foreignPacked, State::intact, State::notOpened },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vault->fileState(c.ref, false), c.withoutOpening) << qPrintable(c.ref.fileName);
        EXPECT_EQ(vault->fileState(c.ref, true), c.opened) << qPrintable(c.ref.fileName);
    }

    QList<QString> listed;
    for (const PayloadVault::StoredFile& file : vault->storedFiles()) {
        listed.append(file.fileName);
        EXPECT_TRUE(file.modified.isValid());
    }
    std::sort(listed.begin(), listed.end());
    QList<QString> expected { good.fileName, legacy.fileName, legacyPacked.fileName, cut.fileName, cutFile.fileName,
        foreign.fileName, foreignPacked.fileName };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST_F(PayloadVaultTest, GivenKeysMustBe32BytesAndNoKeychainMeansNoVault)
{
    QTemporaryDir dir;
    for (qsizetype length : { 0, 16, 31, 33 }) {
        const auto vault = PayloadVault::create(m_keychain, { dir.path(), QByteArray(length, 'k'), service });
        ASSERT_FALSE(vault.has_value()) << length;
        EXPECT_EQ(vault.error().code, "invalidKeyLength");
    }
    EXPECT_TRUE(m_keychain->items().isEmpty());

    m_keychain->setSearchStatus(KeychainStatus::notAvailable);
    const auto vault = PayloadVault::create(m_keychain);
    ASSERT_FALSE(vault.has_value());
    EXPECT_EQ(vault.error().message, "Keyring operation failed with status -25291.");
    EXPECT_EQ(PayloadVaultError::keychainStatus(vault.error()), KeychainStatus::notAvailable);
    // The user reads the status in words, an unknown one with its number.
    const std::pair<Error, QString> described[] = {
        { PayloadVaultError::keychain(KeychainStatus::interactionNotAllowed), "The keyring is locked and was not unlocked." },
        { vault.error(), "No keyring service answers on the session bus." },
        { PayloadVaultError::keychain(-25293), "The keyring refused the request (error -25293)." },
        { PayloadVaultError::payloadMissing("a.bin"), "Payload file is missing: a.bin" },
    };
    for (const auto& [error, words] : described)
        EXPECT_EQ(PayloadVaultError::describe(error), words);
}

TEST_F(PayloadVaultTest, TextKeyDigestsMeetForEqualTextsAndHoldNothingOfThem)
{
    const QString message = QStringLiteral("text:the marmalade ledger of quentin ostrowski");
    auto vault = makeVault();
    const QString digest = vault->textKeyDigest(message);
    EXPECT_TRUE(PayloadVault::isTextKeyDigest(digest)) << digest.toStdString();
    // The same keyring gives the same digest in every run; another text, or
    // another machine's keyring, another one.
    EXPECT_EQ(makeVault()->textKeyDigest(message), digest);
    EXPECT_NE(vault->textKeyDigest(message + QLatin1Char('.')), digest);
    const auto stranger = PayloadVault::create(std::make_shared<MemoryKeychain>());
    ASSERT_TRUE(stranger.has_value());
    EXPECT_NE((*stranger)->textKeyDigest(message), digest);

    // Nothing anyone can compute without the key: neither the text nor its
    // plain digests.
    const QByteArray utf8 = message.toUtf8();
    QByteArray unkeyed(32, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(unkeyed.data()), 32, reinterpret_cast<const unsigned char*>(utf8.constData()),
        utf8.size(), nullptr, 0);
    EXPECT_NE(digest, QString::fromLatin1(unkeyed.toHex()));
    EXPECT_NE(digest, sha256Hex(utf8));
    EXPECT_FALSE(digest.contains(QStringLiteral("marmalade")));

    // Stored digests are compared across launches: the derivation is fixed
    // (the subkey is crypto_kdf's BLAKE2b of the local key, id 1, context "VlTxtKey").
    PayloadVault::Options options;
    QTemporaryDir dir;
    options.payloadsDirectory = dir.filePath(QStringLiteral("Payloads"));
    options.keyData = QByteArray(32, '\x5a');
    EXPECT_EQ(PayloadVault::create(nullptr, options).value()->textKeyDigest(QStringLiteral("text:hello, world")),
        QStringLiteral("31b779a6abaaf49c1bf8cd42bb016ebaa6a1d544ed7c3b192b6599cd735c2dbb"));

    for (const QString& earlier : { QStringLiteral("text:hello, world"), QStringLiteral("url:https://example.org/"),
             QStringLiteral("fileURL:file:///home/u/a.txt"), digest.toUpper(), digest.left(63), QString() })
        EXPECT_FALSE(PayloadVault::isTextKeyDigest(earlier)) << earlier.toStdString();
}

TEST_F(PayloadVaultTest, VaultIsUsableFromManyThreadsAtOnce)
{
    auto vault = makeVault();
    const QList<int> indexes { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
    const QList<bool> results = QtConcurrent::blockingMapped(indexes, [vault](int index) {
        const QByteArray data(1000 + index, char('a' + index));
        const Expected<ClipPayloadRef> ref = vault->storePayload(data, "bin");
        return ref && vault->payloadData(*ref) == data;
    });
    for (bool ok : results)
        EXPECT_TRUE(ok);
}

TEST(PayloadKeys, LoadsWithThePlatformKeychainRules)
{
    // Only the original single key exists: the synchronisable item takes its bytes.
    {
        MemoryKeychain keychain;
        const QByteArray original(32, 'o');
        keychain.insertItem({ service, PayloadKeys::originalKeyAccount(), std::nullopt, false, KeychainAccessibility::afterFirstUnlock, original });
        EXPECT_EQ(PayloadKeys::loadSyncKey(keychain, service).value(), original);
        EXPECT_TRUE(keychain.item(PayloadKeys::originalKeyAccount()));
    }
    // Another caller adds the item between our search and our add: its key wins.
    {
        MemoryKeychain keychain;
        const QByteArray theirs(32, 't');
        keychain.setBeforeAdd([&](const KeychainItem& item) {
            keychain.setBeforeAdd(nullptr);
            KeychainItem other = item;
            other.value = theirs;
            keychain.insertItem(other);
        });
        EXPECT_EQ(PayloadKeys::loadLocalKey(keychain, service).value(), theirs);
    }
    // An item the search cannot see but the add collides with: bounded restarts.
    {
        MemoryKeychain keychain;
        keychain.setHiddenAccount(PayloadKeys::syncKeyAccount());
        const Expected<QByteArray> key = PayloadKeys::loadSyncKey(keychain, service);
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(PayloadVaultError::keychainStatus(key.error()), KeychainStatus::duplicateItem);
        EXPECT_EQ(keychain.addCalls(), PayloadKeys::maximumDuplicateRestarts + 1);
    }
    // An item found without data.
    {
        MemoryKeychain keychain;
        keychain.insertItem({ service, PayloadKeys::syncKeyAccount(), std::nullopt, true, KeychainAccessibility::afterFirstUnlock, "x" });
        keychain.setNoDataAccount(PayloadKeys::syncKeyAccount());
        const Expected<QByteArray> key = PayloadKeys::loadSyncKey(keychain, service);
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error().message, "Keyring operation failed with status 0.");
    }
    // Remembering twice leaves one item; no legacy items is an empty list; add failures surface.
    {
        MemoryKeychain keychain;
        EXPECT_TRUE(PayloadKeys::loadLegacyKeys(keychain, service).value().isEmpty());
        const QByteArray key(32, 'k');
        ASSERT_TRUE(PayloadKeys::saveLegacyKey(keychain, service, key));
        ASSERT_TRUE(PayloadKeys::saveLegacyKey(keychain, service, key));
        EXPECT_EQ(keychain.items().size(), 1);
        EXPECT_EQ(PayloadKeys::loadLegacyKeys(keychain, service).value(), QList<QByteArray> { key });
        keychain.setAddStatus(-25293);
        EXPECT_EQ(PayloadKeys::saveLegacyKey(keychain, service, QByteArray(32, 'z')).error().message,
            "Keyring operation failed with status -25293.");
    }
}

TEST(PayloadVaultWithoutSecretService, ReportsTheKeychainAndWritesNoKeyAnywhere)
{
    vorlen::test::TempHome home;
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vorlen-test-bus");
    const auto vault = PayloadVault::create(std::make_shared<SecretServiceKeychain>());
    qputenv("DBUS_SESSION_BUS_ADDRESS", previous);

    ASSERT_FALSE(vault.has_value());
    EXPECT_EQ(PayloadVaultError::keychainStatus(vault.error()), KeychainStatus::notAvailable);
    // Nothing but the empty payload folder was made.
    EXPECT_TRUE(tree(home.path()).isEmpty());
}

namespace {

ClipPayloadRef boundTo(ClipPayloadRef ref, const QUuid& clip, const QString& form)
{
    ref.boundClip = clip;
    ref.boundForm = form;
    return ref;
}

qulonglong inode(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? qulonglong(info.st_ino) : 0;
}

bool payloadDamaged(const Expected<QByteArray>& read)
{
    return !read && read.error().is(PayloadVaultError::domain(), QStringLiteral("payloadDamaged"));
}

} // namespace

// A file of an earlier build opens for its clip as before, and is then bound
// where it lies: the same file, grown by its binding alone. Bound, it opens
// for its own clip, form and name only; swapped, moved or replaced by a link
// it is refused.
TEST_F(PayloadVaultTest, BoundFilesOpenOnlyForTheirClipFormAndName)
{
    auto vault = makeVault();
    const QByteArray text(100000, 't');
    const QByteArray image = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(80000, 'i');
    const ClipPayloadRef a = boundTo(vault->storePayload(text, "txt").value(), QUuid::createUuid(), "text/plain;charset=utf-8");
    const ClipPayloadRef b = boundTo(vault->storePayload(image, "png").value(), QUuid::createUuid(), "image/png");
    const QString aPath = vault->filePath(a.fileName).value();
    const QString bPath = vault->filePath(b.fileName).value();
    const qint64 unboundSize = QFileInfo(aPath).size();
    const qulonglong aInode = inode(aPath);
    EXPECT_EQ(vault->payloadData(a).value(), text);

    EXPECT_EQ(vault->bindPayload(a), Expected<bool>(true));
    EXPECT_EQ(vault->bindPayload(a), Expected<bool>(false));
    EXPECT_EQ(vault->bindPayload(b), Expected<bool>(true));
    EXPECT_EQ(inode(aPath), aInode);
    EXPECT_EQ(QFileInfo(aPath).size(), unboundSize + PayloadVault::bindingOf(a).size() + 2);
    EXPECT_EQ(QDir(vault->payloadsDirectory()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_TRUE(vault->sealedBytes(a.fileName).value().startsWith(PayloadVault::boundFileMagic()));
    EXPECT_EQ(vault->payloadData(a).value(), text);
    EXPECT_EQ(vault->fileState(a, true), PayloadVault::FileState::intact);
    // A reader that names no clip (the sync export) still opens it.
    EXPECT_EQ(vault->payloadData({ a.fileName, a.byteCount }).value(), text);
    EXPECT_EQ(vault->readPayload(vault->sealedBytes(a.fileName).value()).value(), text);

    EXPECT_TRUE(payloadDamaged(vault->payloadData(boundTo(a, b.boundClip, a.boundForm))));
    EXPECT_TRUE(payloadDamaged(vault->payloadData(boundTo(a, a.boundClip, "image/png"))));

    // Swapped: each name holds the other clip's file.
    ASSERT_TRUE(QFile::rename(aPath, aPath + ".swap"));
    ASSERT_TRUE(QFile::rename(bPath, aPath));
    ASSERT_TRUE(QFile::rename(aPath + ".swap", bPath));
    for (const ClipPayloadRef& ref : { a, b }) {
        EXPECT_TRUE(payloadDamaged(vault->payloadData(ref)));
        EXPECT_EQ(vault->fileState(ref, true), PayloadVault::FileState::damaged);
        EXPECT_FALSE(vault->bindPayload(ref));
    }

    // Back in place, then one name made a link to the other's file (a copy
    // of a file sealed here opens under no other name either way).
    ASSERT_TRUE(QFile::rename(aPath, aPath + ".swap"));
    ASSERT_TRUE(QFile::rename(bPath, aPath));
    ASSERT_TRUE(QFile::rename(aPath + ".swap", bPath));
    ASSERT_EQ(vault->payloadData(a).value(), text);
    const QString kept = vault->payloadsDirectory() + "/../kept-a";
    ASSERT_TRUE(QFile::rename(aPath, kept));
    ASSERT_TRUE(QFile::link(kept, aPath));
    EXPECT_FALSE(vault->payloadData(a));
    EXPECT_FALSE(vault->payloadData({ a.fileName, a.byteCount }));
    EXPECT_EQ(vault->fileState(a, false), PayloadVault::FileState::damaged);
    EXPECT_FALSE(vault->bindPayload(a));
}

// Files of an earlier build are bound to nothing: one swapped for another
// is told by the length its clip counts. Small payloads live in the pack,
// where binding seals the row again.
TEST_F(PayloadVaultTest, UnboundFilesOfAnotherLengthAndPackedPayloadsAreRefusedForOtherClips)
{
    auto vault = makeVault();
    const QUuid clip = QUuid::createUuid();
    const ClipPayloadRef c = boundTo(vault->storePayload(QByteArray(5000, 'c'), "txt").value(), clip, "text/plain");
    const ClipPayloadRef d = boundTo(vault->storePayload(QByteArray(7000, 'd'), "txt").value(), clip, "text/html");
    const QString cPath = vault->filePath(c.fileName).value();
    ASSERT_TRUE(QFile::remove(cPath));
    ASSERT_TRUE(QFile::copy(vault->filePath(d.fileName).value(), cPath));
    EXPECT_TRUE(payloadDamaged(vault->payloadData(c)));
    EXPECT_EQ(vault->fileState(c, false), PayloadVault::FileState::damaged);

    const QByteArray small(2000, 's');
    const ClipPayloadRef packed = boundTo(vault->storePayload(small, "txt").value(), clip, "text/plain");
    ASSERT_FALSE(QFileInfo::exists(vault->filePath(packed.fileName).value()));
    EXPECT_EQ(vault->bindPayload(packed), Expected<bool>(true));
    EXPECT_EQ(vault->bindPayload(packed), Expected<bool>(false));
    EXPECT_TRUE(vault->sealedBytes(packed.fileName).value().startsWith(PayloadVault::boundFileMagic()));
    EXPECT_EQ(vault->payloadData(packed).value(), small);
    EXPECT_EQ(vault->fileState(packed, true), PayloadVault::FileState::intact);
    EXPECT_TRUE(payloadDamaged(vault->payloadData(boundTo(packed, QUuid::createUuid(), packed.boundForm))));
}

// Binding writes the binding after the box, then the new tag, then the
// marker: a file stopped after either of the first two steps opens, and the
// next binding finishes it.
TEST_F(PayloadVaultTest, AFileStoppedWhileItWasBoundOpensAndIsBoundOnce)
{
    auto vault = makeVault();
    const QByteArray text(90000, 'x');
    struct Case {
        const char* name;
        bool tagWritten;
    };
    for (const Case c : { Case { "binding written", false }, Case { "binding and tag written", true } }) {
        SCOPED_TRACE(c.name);
        const ClipPayloadRef ref = boundTo(vault->storePayload(text, "txt").value(), QUuid::createUuid(), "text/plain");
        const QString path = vault->filePath(ref.fileName).value();
        const QByteArray unbound = test::readFileBytes(path);
        ASSERT_EQ(vault->bindPayload(ref), Expected<bool>(true));
        const QByteArray bound = test::readFileBytes(path);
        const QByteArray stopped = c.tagWritten ? PayloadVault::localFileMagic() + bound.mid(PayloadVault::markerLength)
                                                : unbound + bound.mid(unbound.size());
        ASSERT_TRUE(test::writeFileBytes(path, stopped));
        EXPECT_EQ(vault->payloadData(ref).value(), text);
        EXPECT_EQ(vault->fileState(ref, true), PayloadVault::FileState::intact);
        // Only a tag over the binding binds it: before that it is the file of an earlier build.
        EXPECT_EQ(payloadDamaged(vault->payloadData(boundTo(ref, QUuid::createUuid(), ref.boundForm))), c.tagWritten);
        EXPECT_EQ(vault->bindPayload(ref), Expected<bool>(true));
        EXPECT_EQ(test::readFileBytes(path), bound);
    }
}
