// The real program killed with SIGKILL at the moments where a crash could lose
// or leak something: right after a capture is saved, between a capture's
// payload write and its save, and between a deletion's save and the removal of
// its files. Each restart must find the database intact, every clip that was
// saved with its content, and, once the sweep's age has passed, no payload
// file that nothing names.
#include "RunningProgram.h"
#include "support/PackedPayloadTime.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace vorlen::test {
namespace {

bool hasText(RunningProgram& program, const QString& text)
{
    return program.ask(QStringLiteral("clip-texts")).split(u'|').contains(text);
}

bool waitForText(RunningProgram& program, const QString& text)
{
    return QTest::qWaitFor([&] { return hasText(program, text); }, 20000);
}

QString integrityOf(const QString& databasePath)
{
    sqlite3* db = nullptr;
    QString result = QStringLiteral("cannot open");
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

// The payloads the vault holds, files or packed.
QSet<QString> storedPayloads(RunningProgram& program)
{
    const QStringList names = program.ask(QStringLiteral("stored-payload-files")).split(u'|', Qt::SkipEmptyParts);
    return QSet<QString>(names.cbegin(), names.cend());
}

// Stored payloads that no clip names.
QSet<QString> orphans(RunningProgram& program)
{
    QSet<QString> result = storedPayloads(program);
    for (const QString& named : program.ask(QStringLiteral("named-payload-files")).split(u'|'))
        result.remove(named);
    return result;
}

// Named payload files that are not there: a clip whose row survived without its content.
QStringList missingNamedFiles(RunningProgram& program)
{
    const QSet<QString> stored = storedPayloads(program);
    QStringList missing;
    for (const QString& named : program.ask(QStringLiteral("named-payload-files")).split(u'|', Qt::SkipEmptyParts)) {
        if (!stored.contains(named))
            missing.append(named);
    }
    return missing;
}

// A started program with capture on, past its first look at the clipboard:
// that look re-reads the copy made before the start, and a crash point armed
// before it ends would fire on that instead of on the copy the test makes.
void startCapturing(RunningProgram& program)
{
    ASSERT_TRUE(program.waitUntilListening()) << "the program did not start";
    ASSERT_EQ(program.ask(QStringLiteral("complete-onboarding")), QStringLiteral("ok"));
    ASSERT_EQ(program.askUntil(QStringLiteral("capture-settled"), QStringLiteral("true"), 60000), QStringLiteral("true"));
    EXPECT_EQ(missingNamedFiles(program), QStringList {});
}

TEST(VorlenCrash, KilledAtTheRiskyMomentsItLosesNothingSavedAndLeavesNoOrphan)
{
    // A short copy is held in its clip's row and leaves no file behind:
    // the copies a crash could orphan are long enough to have files.
    const QString longer = QStringLiteral(", and the rest of a note long enough to be kept as a file").repeated(24);
    const QString firstSaved = QStringLiteral("first saved clip") + longer;
    const QString unsaved = QStringLiteral("written, not saved, killed") + longer;
    QTemporaryDir home;
    QString databasePath;
    {
        RunningProgram program(home.path());
        startCapturing(program);
        databasePath = program.ask(QStringLiteral("database-path"));
        copyWithXclip(firstSaved.toUtf8());
        ASSERT_TRUE(waitForText(program, firstSaved));

        ASSERT_EQ(program.ask(QStringLiteral("crash-at capture-saved")), QStringLiteral("ok"));
        copyWithXclip("saved, then killed");
        ASSERT_TRUE(program.waitUntilKilled());
    }
    EXPECT_EQ(integrityOf(databasePath), QStringLiteral("ok"));
    {
        RunningProgram program(home.path());
        startCapturing(program);
        EXPECT_TRUE(hasText(program, firstSaved));
        EXPECT_TRUE(hasText(program, QStringLiteral("saved, then killed")));

        ASSERT_EQ(program.ask(QStringLiteral("crash-at capture-written")), QStringLiteral("ok"));
        copyWithXclip(unsaved.toUtf8());
        ASSERT_TRUE(program.waitUntilKilled());
    }
    EXPECT_EQ(integrityOf(databasePath), QStringLiteral("ok"));
    {
        RunningProgram program(home.path());
        startCapturing(program);
        EXPECT_TRUE(hasText(program, QStringLiteral("saved, then killed")));

        ASSERT_EQ(program.ask(QStringLiteral("crash-at deletion-saved")), QStringLiteral("ok"));
        ASSERT_EQ(program.ask(QStringLiteral("delete ") + firstSaved), QStringLiteral("ok"));
        ASSERT_TRUE(program.waitUntilKilled());
    }
    EXPECT_EQ(integrityOf(databasePath), QStringLiteral("ok"));
    QSet<QString> leftBehind;
    {
        RunningProgram program(home.path());
        startCapturing(program);
        EXPECT_FALSE(hasText(program, firstSaved));
        EXPECT_TRUE(hasText(program, QStringLiteral("saved, then killed")));
        // The unsaved capture's payload and the deleted clip's file.
        leftBehind = orphans(program);
        EXPECT_GE(leftBehind.size(), 2);
        const QDir payloads(program.ask(QStringLiteral("payload-folder")));
        const QString pack = program.ask(QStringLiteral("payload-pack"));
        EXPECT_EQ(program.quitAndWait(), 0);
        // A day passes for them (the pack is the program's alone while it runs).
        for (const QString& name : leftBehind) {
            const QDateTime twoDaysAgo = QDateTime::currentDateTimeUtc().addDays(-2);
            QFile file(payloads.filePath(name));
            if (!file.exists()) {
                ASSERT_TRUE(test::setPackedPayloadTime(pack, name, twoDaysAgo)) << name.toStdString();
                continue;
            }
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(twoDaysAgo, QFileDevice::FileModificationTime));
        }
    }
    {
        RunningProgram program(home.path());
        startCapturing(program);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !storedPayloads(program).intersects(leftBehind); }, 30000))
            << "the sweep after start-up removes what nothing names";
        EXPECT_TRUE(orphans(program).isEmpty());
        EXPECT_TRUE(hasText(program, QStringLiteral("saved, then killed")));
        EXPECT_EQ(program.quitAndWait(), 0);
    }
    EXPECT_EQ(integrityOf(databasePath), QStringLiteral("ok"));
}

TEST(VorlenCrash, ADeletionRightBeforeQuittingSurvivesTheRestartWithItsTextStillOnTheClipboard)
{
    QTemporaryDir home;
    {
        RunningProgram program(home.path());
        startCapturing(program);
        copyWithXclip("deleted just before quitting");
        ASSERT_TRUE(waitForText(program, QStringLiteral("deleted just before quitting")));
        // Quit follows at once, well inside the delete's debounce.
        ASSERT_EQ(program.ask(QStringLiteral("delete deleted just before quitting")), QStringLiteral("ok"));
        EXPECT_EQ(program.quitAndWait(), 0);
    }
    // xclip still holds the text: the next start's first look reads it.
    RunningProgram again(home.path());
    startCapturing(again);
    EXPECT_FALSE(hasText(again, QStringLiteral("deleted just before quitting")));
    // The same text copied anew is a copy like any other.
    copyWithXclip("deleted just before quitting");
    EXPECT_TRUE(waitForText(again, QStringLiteral("deleted just before quitting")));
    EXPECT_EQ(again.quitAndWait(), 0);
}

} // namespace
} // namespace vorlen::test
