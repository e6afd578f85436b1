#include "platform/linux/XdgDesktopEntryCatalog.h"

#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

const QString fixtures = QStringLiteral(VORLEN_SOURCE_DIR "/tests/platform/fixtures/applications");

QStringList idsOf(const QList<DesktopEntry>& entries)
{
    QStringList ids;
    for (const DesktopEntry& entry : entries)
        ids.append(entry.id);
    return ids;
}

TEST(XdgDesktopEntryCatalog, ReadsApplicationsWithEarlierFoldersWinning)
{
    XdgDesktopEntryCatalog catalog({ fixtures + QStringLiteral("/home"), fixtures + QStringLiteral("/system") });
    // The home folder's Notes hides the system's; its hidden tool hides the
    // system's entry of the same id; a link is not an application.
    EXPECT_EQ(idsOf(catalog.entries()),
        QStringList({ u"Mail"_qs, u"calculator"_qs, u"org.example.Notes"_qs, u"url-handler"_qs }));
    const std::optional<DesktopEntry> notes = catalog.entry(u"org.example.Notes"_qs);
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->name, u"Notes"_qs);
    EXPECT_EQ(notes->icon, u"accessories-text-editor"_qs);
    EXPECT_EQ(notes->executable, u"example-notes"_qs);
    const std::optional<DesktopEntry> calculator = catalog.entry(u"calculator"_qs);
    ASSERT_TRUE(calculator);
    // Keys of other groups are not the entry's; TryExec names the program before Exec.
    EXPECT_EQ(calculator->name, u"calculator"_qs);
    EXPECT_EQ(calculator->executable, u"calc-gtk"_qs);
    EXPECT_EQ(calculator->startupWMClass, u"Calc"_qs);
    // An icon file that is not there gives no icon rather than a broken one.
    EXPECT_TRUE(desktopEntryIcon(*calculator).isNull());
    EXPECT_TRUE(catalog.entry(u"url-handler"_qs)->noDisplay);
    EXPECT_FALSE(catalog.entry(u"hidden-tool"_qs));
    EXPECT_FALSE(catalog.entry(u"example-link"_qs));
}

TEST(XdgDesktopEntryCatalog, ReadsOnceAndAgainOnlyAfterTheFolderChanged)
{
    QTemporaryDir root;
    const QString applications = root.filePath(QStringLiteral("applications"));
    // The folder does not exist yet: its parent is watched until it does.
    XdgDesktopEntryCatalog catalog({ applications });
    EXPECT_TRUE(catalog.entries().isEmpty());
    for (int i = 0; i < 5; ++i)
        catalog.entry(u"editor"_qs);
    EXPECT_EQ(catalog.readCount(), 1);

    QSignalSpy changed(&catalog, &DesktopEntryCatalog::entriesChanged);
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() > 0; }));
    QFile file(applications + QStringLiteral("/editor.desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    file.close();
    ASSERT_TRUE(test::waitUntil([&] { return catalog.entry(u"editor"_qs).has_value(); }));
    EXPECT_EQ(catalog.entry(u"editor"_qs)->name, u"Editor"_qs);

    const int reads = catalog.readCount();
    changed.clear();
    ASSERT_TRUE(QFile::remove(applications + QStringLiteral("/editor.desktop")));
    ASSERT_TRUE(test::waitUntil([&] { return changed.count() > 0; }));
    EXPECT_FALSE(catalog.entry(u"editor"_qs));
    EXPECT_EQ(catalog.readCount(), reads + 1);
}

} // namespace
} // namespace vorlen
