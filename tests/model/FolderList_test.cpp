/*
 * Checks how the folder list held by UserPreferences is loaded, tidied, changed and saved. The
 * preferences run against a store kept in memory whose write log shows which keys were written and
 * in what order, while a signal spy counts the change announcements. The usual course is to seed
 * the store, create the preferences, act, and then compare the published list, the stored bytes
 * and the log. The last test calls the list rules directly, without preferences or a store.
 */
#include "model/FolderList.h"
#include "model/UserPreferences.h"

#include "platform/MemoryDefaultsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace vorlen;

namespace {

// Preferences are built with a login item, so the tests supply one that answers with fixed results
// and leaves the system's login settings alone.
class NoLoginItem final : public LoginItem {
public:
    LoginItemStatus status() const override { return LoginItemStatus::notRegistered; }
    Expected<void> registerItem() override { return {}; }
    Expected<void> unregisterItem() override { return {}; }
};

// A null name means the id doubles as the name, which keeps cases short where only identity and
// order matter. Texts go through fromLatin1, so they should stay plain ASCII.
ClipCategory folder(const char* id, const char* name = nullptr, ClipFolderColor color = ClipFolderColor::blue,
    std::optional<QString> hex = std::nullopt)
{
    return ClipCategory { QString::fromLatin1(id), QString::fromLatin1(name ? name : id), color, std::move(hex) };
}

QStringList ids(const QList<ClipCategory>& categories)
{
    QStringList result;
    for (const auto& c : categories)
        result << c.id;
    return result;
}

// The tests read and write the store under these keys directly, so they must equal the ones
// UserPreferences uses; under a different key a seeded list would read as missing and the built-in
// folders would appear.
const QString kCategories = QStringLiteral("categories");
const QString kMigrated = QStringLiteral("legacyFolderNamesMigrated_v1");

std::unique_ptr<UserPreferences> makePreferences(DefaultsStore& store)
{
    return std::make_unique<UserPreferences>(store, std::make_shared<NoLoginItem>());
}

// Preferences over the list history, A, B, C, with the write log cleared.
struct ABC {
    // The preferences write to this store after construction, so it has to outlive them. Members
    // are destroyed in reverse order, which makes declaring the store first enough.
    MemoryDefaultsStore store;
    std::unique_ptr<UserPreferences> preferences;

    ABC()
    {
        // The flag is set so that no name is treated as a legacy one, and the log is cleared last
        // so that a test sees only the writes its own calls cause.
        store.setData(kCategories, encodeCategories({ ClipCategory::history(), folder("A"), folder("B"), folder("C") }));
        store.setBool(kMigrated, true);
        preferences = makePreferences(store);
        store.clearWriteLog();
    }
};

} // namespace

TEST(FolderList, LoadingStoredLists)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        QList<ClipCategory> expected;
        // Whether loading should write the migration flag. It does so for a list it could read,
        // even an empty one; a missing or unreadable list leaves the store untouched.
        bool flagWritten;
    };
    const ClipCategory renamedHistory = folder("history", "My History", ClipFolderColor::red, QStringLiteral("#FFF"));
    // A list that can be read is brought to normal form: history comes first in its built-in shape
    // whatever was stored for it, the first of two equal ids wins, names are trimmed and a blank
    // one becomes "Untitled Folder". Ids are left as they are, so " x " keeps its spaces. A single
    // unreadable element gives up the whole list for the built-in folders.
    const Case cases[] = {
        { "no key", std::nullopt, ClipCategory::builtInCategories(), false },
        { "empty array", QByteArray("[]"), { ClipCategory::history() }, true },
        { "history missing", encodeCategories({ folder("A") }), { ClipCategory::history(), folder("A") }, true },
        { "history renamed and moved", encodeCategories({ folder("A"), renamedHistory }),
            { ClipCategory::history(), folder("A") }, true },
        { "duplicate ids keep the first", encodeCategories({ folder("A", "First"), folder("A", "Second") }),
            { ClipCategory::history(), folder("A", "First") }, true },
        { "names are tidied, ids are not", encodeCategories({ folder(" x ", "  Padded  "), folder("y", " \n ") }),
            { ClipCategory::history(), folder(" x ", "Padded"), folder("y", "Untitled Folder") }, true },
        { "unknown colour fails the whole list",
            QByteArray(R"([{"id":"A","displayName":"A","colorName":"mauve"}])"), ClipCategory::builtInCategories(),
            false },
        { "missing name fails the whole list", QByteArray(R"([{"id":"A","colorName":"blue"}])"),
            ClipCategory::builtInCategories(), false },
        { "not JSON", QByteArray("[{"), ClipCategory::builtInCategories(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDefaultsStore store;
        if (c.stored)
            store.setData(kCategories, *c.stored);
        store.clearWriteLog();
        auto preferences = makePreferences(store);
        EXPECT_EQ(preferences->categories(), c.expected);
        EXPECT_EQ(store.writeLog(), c.flagWritten ? QStringList { kMigrated } : QStringList());
        // The stored list itself is only replaced by the next save.
        EXPECT_EQ(store.data(kCategories), c.stored);
    }

    // A key that holds something other than data reads as missing.
    MemoryDefaultsStore store;
    store.setString(kCategories, QStringLiteral("[]"));
    EXPECT_EQ(makePreferences(store)->categories(), ClipCategory::builtInCategories());
}

TEST(FolderList, LegacyNamesAreMigratedOnce)
{
    struct Case {
        const char* name;
        ClipCategory stored;
        bool flagSet;
        QString expectedName;
    };
    // A name is replaced only when it equals, after trimming and with exact case, the old name
    // belonging to that folder's id. "Personal" on the temp folder is therefore kept, and so is
    // "useful links". With the flag already set, the stored name stays.
    const Case cases[] = {
        { "legacy name", folder("usefulLinks", "Useful Links"), false, QStringLiteral("Links & Articles") },
        { "legacy name padded", folder("usefulLinks", "  Useful Links \n"), false, QStringLiteral("Links & Articles") },
        { "legacy name in lower case", folder("usefulLinks", "useful links"), false, QStringLiteral("useful links") },
        { "another name", folder("usefulLinks", "Reading"), false, QStringLiteral("Reading") },
        { "legacy name of another folder", folder("temp", "Personal"), false, QStringLiteral("Personal") },
        { "emails", folder("emails", "My Emails"), false, QStringLiteral("Images & Screenshots") },
        { "flag already set", folder("personal", "Personal"), true, QStringLiteral("Personal") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDefaultsStore store;
        store.setData(kCategories, encodeCategories({ c.stored }));
        if (c.flagSet)
            store.setBool(kMigrated, true);
        auto preferences = makePreferences(store);
        // One folder was stored and history is put in front of it, so the folder under test sits
        // at index 1.
        ASSERT_EQ(preferences->categories().size(), 2);
        EXPECT_EQ(preferences->categories()[1].displayName, c.expectedName);
        EXPECT_EQ(preferences->categories()[1].colorName, c.stored.colorName);
        // The flag ends up true even when no name matched, so a later load does not look for old
        // names again.
        EXPECT_EQ(store.boolean(kMigrated), true);
    }
}

TEST(FolderList, SavingStoresTheNormalFormAndSetsTheFlag)
{
    MemoryDefaultsStore store;
    auto preferences = makePreferences(store);
    QSignalSpy changed(preferences.get(), &UserPreferences::categoriesChanged);
    const QList<ClipCategory> untidy { folder("A", "  Spaced  "), folder("A", "Again"), folder("B") };
    preferences->setCategories(untidy);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(preferences->categories(), untidy); // the published list is kept as assigned
    // The flag is written along with the list. Without it, an old name that a user picks anew
    // would be replaced at the next load.
    EXPECT_EQ(store.writeLog(), QStringList({ kMigrated, kCategories }));
    EXPECT_EQ(decodeCategories(*store.data(kCategories)),
        QList<ClipCategory>({ ClipCategory::history(), folder("A", "Spaced"), folder("B") }));
}

TEST(FolderList, AddingAFolder)
{
    ABC list;
    const ClipCategory added = list.preferences->addCategory(QStringLiteral("   "), ClipFolderColor::teal,
        QStringLiteral("#ABCDEF"));
    EXPECT_EQ(added.displayName, QStringLiteral("Untitled Folder"));
    EXPECT_TRUE(added.id.startsWith(QStringLiteral("folder-")));
    // Seven characters for "folder-" and 36 for the rest, the length of a UUID written without
    // braces.
    EXPECT_EQ(added.id.size(), 7 + 36);
    // Raising everything to capitals and then lowering the prefix gives back the same text only if
    // the part after the prefix was in capitals already.
    EXPECT_EQ(added.id, added.id.toUpper().replace(QStringLiteral("FOLDER-"), QStringLiteral("folder-")));
    EXPECT_EQ(added.colorName, ClipFolderColor::teal);
    EXPECT_EQ(added.customColorHex, QStringLiteral("#ABCDEF"));
    EXPECT_EQ(list.preferences->categories().last(), added);
    EXPECT_EQ(list.preferences->category(added.id), added);
    EXPECT_NE(list.preferences->addCategory(QStringLiteral(" Named "), ClipFolderColor::red).id, added.id);
    EXPECT_EQ(list.preferences->categories().last().displayName, QStringLiteral("Named"));
}

TEST(FolderList, MovingAFolder)
{
    using P = FolderDropPlacement;
    struct Case {
        const char* moved;
        const char* target;
        P placement;
        QStringList expected; // empty: nothing changes and nothing is written
    };
    // History keeps its place at the front, so dropping before it works like dropping after it. An
    // unknown target sends the folder to the end with either placement. The empty lists cover
    // moves that end where they began, history itself and an unknown folder.
    const Case cases[] = {
        { "A", "B", P::after, { "history", "B", "A", "C" } },
        { "C", "A", P::before, { "history", "C", "A", "B" } },
        { "C", "history", P::after, { "history", "C", "A", "B" } },
        { "C", "history", P::before, { "history", "C", "A", "B" } },
        { "A", "missing", P::before, { "history", "B", "C", "A" } },
        { "A", "missing", P::after, { "history", "B", "C", "A" } },
        { "A", "B", P::before, {} },
        { "C", "B", P::after, {} },
        { "A", "A", P::after, {} },
        { "history", "C", P::after, {} },
        { "missing", "A", P::after, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.moved) + (c.placement == P::before ? " before " : " after ") + c.target);
        ABC list;
        QSignalSpy changed(list.preferences.get(), &UserPreferences::categoriesChanged);
        list.preferences->moveCategory(QString::fromLatin1(c.moved), QString::fromLatin1(c.target), c.placement);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(changed.count(), 0);
            EXPECT_TRUE(list.store.writeLog().isEmpty());
            EXPECT_EQ(ids(list.preferences->categories()), QStringList({ "history", "A", "B", "C" }));
        } else {
            EXPECT_EQ(changed.count(), 1);
            EXPECT_EQ(ids(list.preferences->categories()), c.expected);
            EXPECT_EQ(ids(*decodeCategories(*list.store.data(kCategories))), c.expected);
        }
    }
}

TEST(FolderList, UpdatingAFolder)
{
    {
        ABC list;
        QSignalSpy changed(list.preferences.get(), &UserPreferences::categoriesChanged);
        // Name, colour and custom colour all change here, which accounts for the count of three
        // below; passing nullopt leaves a field alone. The final argument asks for the custom
        // colour to be cleared.
        list.preferences->updateCategory("B", QStringLiteral("  Bee "), ClipFolderColor::pink, QStringLiteral("#112233"),
            false);
        EXPECT_EQ(list.preferences->category("B"), folder("B", "Bee", ClipFolderColor::pink, QStringLiteral("#112233")));
        // One assignment per applied change.
        EXPECT_EQ(changed.count(), 3);
        EXPECT_EQ(list.store.writeLog().count(kCategories), 3);
    }
    {
        ABC list;
        list.preferences->updateCategory("B", std::nullopt, std::nullopt, QStringLiteral("#445566"), false);
        // Clearing the log and creating the spy after the first update leaves only the clearing
        // call to be counted.
        list.store.clearWriteLog();
        QSignalSpy changed(list.preferences.get(), &UserPreferences::categoriesChanged);
        // Clearing wins over a new colour given in the same call.
        list.preferences->updateCategory("B", std::nullopt, std::nullopt, QStringLiteral("#778899"), true);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(list.store.writeLog().count(kCategories), 1);
        EXPECT_FALSE(list.preferences->category("B")->customColorHex.has_value());
    }
    // History cannot be edited and an unknown id is ignored: neither gives a signal or a write,
    // even with clearing requested.
    for (const char* id : { "history", "missing" }) {
        ABC list;
        QSignalSpy changed(list.preferences.get(), &UserPreferences::categoriesChanged);
        list.preferences->updateCategory(id, QStringLiteral("New"), ClipFolderColor::red, std::nullopt, true);
        EXPECT_EQ(changed.count(), 0) << id;
        EXPECT_TRUE(list.store.writeLog().isEmpty()) << id;
    }
}

TEST(FolderList, RemovingAndLookingUp)
{
    ABC list;
    QSignalSpy changed(list.preferences.get(), &UserPreferences::categoriesChanged);
    list.preferences->removeCategory("history");
    EXPECT_EQ(changed.count(), 0);

    list.preferences->removeCategory("missing");
    EXPECT_EQ(changed.count(), 0); // saved unchanged, and no change to announce
    // Counts both calls so far: removing history saves nothing, while removing an unknown id still
    // saves once.
    EXPECT_EQ(list.store.writeLog().count(kCategories), 1);

    list.preferences->removeCategory("B");
    EXPECT_EQ(ids(list.preferences->categories()), QStringList({ "history", "A", "C" }));
    EXPECT_FALSE(list.preferences->category("B").has_value());
    EXPECT_EQ(list.preferences->category("history"), ClipCategory::history());
    EXPECT_FALSE(list.preferences->category("usefulLinks").has_value()); // only the list is searched
}

TEST(FolderList, ReplacingOnlyWhenTheNormalFormDiffers)
{
    ABC list;
    QSignalSpy changed(list.preferences.get(), &UserPreferences::categoriesChanged);
    // The argument is brought to normal form before it is compared: history is added and " A "
    // trimmed, which yields the current list, so nothing is assigned.
    list.preferences->replaceCategoriesIfChanged({ folder("A", " A "), folder("B"), folder("C") });
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(list.store.writeLog().isEmpty());

    list.preferences->replaceCategoriesIfChanged({ folder("C"), folder("A", " Renamed ") });
    EXPECT_EQ(changed.count(), 1);
    // Here the published list is itself in normal form, unlike after setCategories, which
    // publishes what it was given.
    EXPECT_EQ(list.preferences->categories(),
        QList<ClipCategory>({ ClipCategory::history(), folder("C"), folder("A", "Renamed") }));
}

TEST(FolderList, PureRules)
{
    EXPECT_EQ(folderDisplayName(QStringLiteral("\t Name \n")), QStringLiteral("Name"));
    EXPECT_EQ(folderDisplayName(QString()), QStringLiteral("Untitled Folder"));
    EXPECT_EQ(legacyFolderNames().size(), 5);
    EXPECT_EQ(normalizeCategories({}), QList<ClipCategory>({ ClipCategory::history() }));
    const QList<ClipCategory> legacy { folder("access", "Access"), folder("temp", " Temp ") };
    // Takes no flag and adds no history, so index 0 is still the access folder. Running it just
    // once is left to the caller.
    const auto migrated = migrateLegacyFolderNames(legacy);
    EXPECT_EQ(migrated[0].displayName, QStringLiteral("Files & PDFs"));
    EXPECT_EQ(migrated[1].displayName, QStringLiteral("Code Snippets"));
}
