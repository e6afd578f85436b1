// The real program, with sync on, copies what a user copies (a password-like
// line, a link with a token, a file, a long text), deletes some and clears
// the history: afterwards no file of its data, cache and config folders and
// nothing it wrote to its standard error holds any of those texts, nor their
// SHA-256 or their fingerprints, as text or as bytes.
#include "RunningProgram.h"

#include "model/ClipFingerprinting.h"
#include "platform/Sha256.h"
#include "support/store/StoredText.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QUrl>

namespace {

using vorlen::test::copyWithXclip;
using vorlen::test::programPath;
using vorlen::test::RunningProgram;
using vorlen::test::RunningProgramOptions;

void copyFileWithXclip(const QString& path)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                             QStringLiteral("text/uri-list"), QStringLiteral("-i") });
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write(QUrl::fromLocalFile(path).toEncoded() + "\r\n");
    xclip.closeWriteChannel();
    ASSERT_TRUE(xclip.waitForFinished(10000));
}

// What must not be found: the phrases readably (as UTF-8 or base64), the
// digests as lower- or upper-case hexadecimal or as their bytes.
struct Needles {
    QStringList phrases;
    QList<QByteArray> digests;

    void addDigest(const QByteArray& raw)
    {
        digests.append(raw);
        digests.append(raw.toHex());
        digests.append(raw.toHex().toUpper());
    }

    // The texts' SHA-256 and the fingerprints the clips had (one component
    // for each way the parser may have read them).
    void addDigestsOf(const QByteArray& text)
    {
        addDigest(vorlen::sha256(text));
        for (const auto role : { vorlen::ClipRepresentationRole::plainText, vorlen::ClipRepresentationRole::url,
                 vorlen::ClipRepresentationRole::fileURL })
            addDigest(QByteArray::fromHex(vorlen::makeFingerprint({ vorlen::fingerprintComponent(role, text) }).toLatin1()));
    }

    QStringList foundIn(const QByteArray& bytes) const
    {
        QStringList found = vorlen::test::readablePhrases(bytes, phrases);
        for (const QByteArray& digest : digests) {
            if (bytes.contains(digest))
                found.append(QStringLiteral("digest ") + QString::fromLatin1(digest.size() == 32 ? digest.toHex() : digest));
        }
        return found;
    }
};

} // namespace

TEST(ClipContentAtRest, NothingCopiedIsLeftAfterDeletingAndClearingWithSyncOn)
{
    ASSERT_TRUE(QFile::exists(programPath())) << "build the vorlen target first";
    QTemporaryDir home, shared, files, logs;
    vorlen::test::writeSetUpPreferences(home.path(),
        { { "iCloudSyncEnabled", QJsonObject { { "boolean", true } } }, { "syncFolder", QJsonObject { { "string", shared.path() } } } });

    const QString password = QStringLiteral("Winter2024!x");
    // A link on this computer: no preview is fetched for it.
    const QString link = QStringLiteral("http://127.0.0.1:9/account/reset?token=Q7x9Lm2PzR4t");
    const QString filePath = files.filePath(QStringLiteral("Quarterly Plan Halvorsen.odt"));
    QFile file(filePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plan");
    file.close();
    const QString longTitle = QStringLiteral("Minutes of the Lindqvist board meeting");
    const QString longMiddle = QStringLiteral("the velvet anchor protocol of isadora lindqvist stays secret");
    const QString longText = longTitle + QLatin1Char('\n') + vorlen::test::textAround(longMiddle, 1024 * 1024);

    Needles needles;
    needles.phrases = { password, QStringLiteral("token=Q7x9Lm2PzR4t"), QStringLiteral("Quarterly Plan Halvorsen"), files.path(),
        longTitle, longMiddle };
    for (const QString& text : { password, link, longText, QUrl::fromLocalFile(filePath).toString() })
        needles.addDigestsOf(text.toUtf8());
    for (const QString& phrase : needles.phrases)
        needles.addDigest(vorlen::sha256(phrase.toUtf8()));

    const QString errorLog = logs.filePath(QStringLiteral("stderr.txt"));
    {
        RunningProgram program(home.path(), RunningProgramOptions { .errorLog = errorLog });
        ASSERT_TRUE(program.waitUntilListening());
        EXPECT_EQ(program.askUntil(QStringLiteral("sync-phase"), QStringLiteral("synced"), 30000), QStringLiteral("synced"));
        vorlen::test::waitForCaptureToSettle(program);
        const int start = program.ask(QStringLiteral("clip-count")).toInt();

        int copied = start;
        for (const QString& text : { password, link, longText }) {
            copyWithXclip(text.toUtf8());
            ++copied;
            ASSERT_EQ(program.askUntil(QStringLiteral("clip-count"), QString::number(copied)), QString::number(copied));
        }
        copyFileWithXclip(filePath);
        ++copied;
        ASSERT_EQ(program.askUntil(QStringLiteral("clip-count"), QString::number(copied)), QString::number(copied));
        EXPECT_EQ(program.askUntil(QStringLiteral("sync-phase"), QStringLiteral("synced"), 30000), QStringLiteral("synced"));

        EXPECT_EQ(program.ask(QStringLiteral("delete ") + password), QStringLiteral("ok"));
        EXPECT_EQ(program.ask(QStringLiteral("delete ") + link), QStringLiteral("ok"));
        EXPECT_EQ(program.askUntil(QStringLiteral("clip-count"), QString::number(copied - 2)), QString::number(copied - 2));
        EXPECT_EQ(program.ask(QStringLiteral("clear-history")), QStringLiteral("ok"));
        EXPECT_EQ(program.askUntil(QStringLiteral("clip-count"), QStringLiteral("0")), QStringLiteral("0"));
        // The deletions went out to the sync folder.
        QTest::qWait(1000);
        EXPECT_EQ(program.askUntil(QStringLiteral("sync-phase"), QStringLiteral("synced"), 30000), QStringLiteral("synced"));
        EXPECT_EQ(program.quitAndWait(), 0);
    }

    QStringList leaks;
    QDirIterator walk(home.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (walk.fileInfo().isFile() && !path.endsWith(QLatin1String(".sock"))) {
            for (const QString& found : needles.foundIn(vorlen::test::readFileBytes(path)))
                leaks.append(QDir(home.path()).relativeFilePath(path) + QStringLiteral(": ") + found);
        }
    }
    EXPECT_TRUE(leaks.isEmpty()) << leaks.join(QLatin1Char('\n')).toStdString();
    const QStringList logged = needles.foundIn(vorlen::test::readFileBytes(errorLog));
    EXPECT_TRUE(logged.isEmpty()) << "in the program's standard error: " << logged.join(QStringLiteral(", ")).toStdString();
}
