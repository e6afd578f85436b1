#include "platform/AppPaths.h"
#include "platform/persistence/ModelContainer.h"
#include "support/TempHome.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// The bits as the file system holds them (QFile adds the "user" duplicates).
mode_t modeOf(const QString& path)
{
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

TEST(DatabaseFiles, ANewDatabaseAndItsJournalAreTheUsersAlone)
{
    TempHome home;
    ASSERT_TRUE(AppPaths::prepareApplicationSupport().has_value());
    const mode_t previousMask = ::umask(022);
    ModelContainer::Configuration configuration;
    configuration.path = AppPaths::mainDatabasePath();
    auto container = ModelContainer::open(configuration, {});
    ::umask(previousMask);
    ASSERT_TRUE(container.has_value()) << container.error().message.toStdString();
    for (const QString& suffix : { QString(), QStringLiteral("-wal") }) {
        SCOPED_TRACE(suffix.toStdString());
        ASSERT_TRUE(QFileInfo::exists(configuration.path + suffix));
        EXPECT_EQ(modeOf(configuration.path + suffix), 0600u);
    }
    // The log's index is kept in the program's memory, not in a file beside it.
    EXPECT_FALSE(QFileInfo::exists(configuration.path + QStringLiteral("-shm")));
    EXPECT_EQ(modeOf(AppPaths::applicationSupport()), 0700u);
}
