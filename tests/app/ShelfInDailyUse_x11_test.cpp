// The real program as a user runs it day after day, under a window manager,
// driven only through the X keyboard and pointer: the shortcut opens the
// shelf, keys move and search, the card menu deletes, Ctrl+Z undoes, Return
// pastes into another program.
#include "RunningProgram.h"

#include "model/ClipCategory.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "support/X11Desktop.h"
#include "support/ui/OffscreenRender.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vorlen::test;

namespace {

// "x,y,width,height" as the program answers it; empty for "none".
QRect rectFromAnswer(const QString& answer)
{
    const QStringList parts = answer.split(u',');
    if (parts.size() != 4)
        return {};
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

// The shortcut recorded for the shelf, in the preferences file and as xdotool presses it.
const QJsonObject shelfShortcut { { "toggleShelf", QJsonObject { { "string", "Ctrl+Alt+Meta+S" } } } };
const QString shelfKeys = QStringLiteral("ctrl+alt+super+s");

// The preferences with a user folder after Clipboard History, its list
// written as the program itself writes it.
QJsonObject withFolder(QJsonObject preferences, const vorlen::ClipCategory& folder)
{
    vorlen::MemoryDefaultsStore defaults;
    vorlen::UserPreferences(defaults).setCategories({ vorlen::ClipCategory::history(), folder });
    const QByteArray folders = defaults.data(QStringLiteral("categories")).value_or(QByteArray());
    preferences.insert("categories", QJsonObject { { "data", QString::fromLatin1(folders.toBase64()) } });
    preferences.insert("legacyFolderNamesMigrated_v1", QJsonObject { { "boolean", true } });
    return preferences;
}

class ShelfInDailyUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(programPath())) << "build the vorlen target first";
        ASSERT_TRUE(windowManager.isRunning()) << windowManager.whyNotRunning();
        ASSERT_TRUE(target.isReady());
    }

    // The other program's field takes the keyboard, as the user's work would.
    // A window manager that has just started may hand the focus on once more
    // as it settles; the target asks again until it holds it.
    void activateTarget()
    {
        const auto targetIsActive = [&] {
            QProcess xdotool;
            xdotool.start(QStringLiteral("xdotool"), { QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid") });
            return xdotool.waitForFinished(5000) && xdotool.readAllStandardOutput().trimmed().toLongLong() == target.pid();
        };
        bool active = false;
        for (int attempt = 0; attempt < 3 && !active; ++attempt) {
            ASSERT_TRUE(target.activate());
            active = QTest::qWaitFor(targetIsActive, 5000);
        }
        ASSERT_TRUE(active);
    }

    // Presses the shortcut and waits until the shelf has slid in and has the keyboard.
    void showShelf(RunningProgram& program)
    {
        ASSERT_TRUE(pressKeys(shelfKeys));
        ASSERT_EQ(program.askUntil(QStringLiteral("shelf-ready"), QStringLiteral("true")), QStringLiteral("true"));
    }

    QRect waitForRect(RunningProgram& program, const QString& question)
    {
        QRect rect;
        (void)QTest::qWaitFor([&] { return !(rect = rectFromAnswer(program.ask(question))).isEmpty(); }, 20000);
        return rect;
    }

    // Waits for the open pop-up menu to show an item of that text; returns its frame.
    QRect waitForMenuItem(RunningProgram& program, const QString& text, QString* shown = nullptr)
    {
        QRect rect;
        QString items;
        (void)QTest::qWaitFor([&] {
            items = program.ask(QStringLiteral("popup-menu"));
            for (const QString& item : items.split(u'|')) {
                if (item.section(u'@', 0, -2) == text)
                    rect = rectFromAnswer(item.section(u'@', -1));
            }
            return !rect.isEmpty();
        }, 10000);
        if (shown)
            *shown = items;
        return rect;
    }

    // Opens the menu of the rail's card at `index` with a right click; returns
    // the frame of its item `item`, empty when either does not show.
    QRect openCardMenu(RunningProgram& program, int index, const QString& item)
    {
        const QRect card = waitForRect(program, QStringLiteral("card-rect %1").arg(index));
        if (card.isEmpty() || !clickAt(card.center(), 3))
            return {};
        return waitForMenuItem(program, item);
    }

    void saveScreen(const QString& name)
    {
        saveForReview(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), name);
    }

    TestWindowManager windowManager;
    QTemporaryDir home;
    PasteTargetProcess target;
};

// Three copies made in another program, the program restarted over the same
// home, then the shelf shown three times; each showing takes the arrows, the
// card menu's Delete and Ctrl+Z, a search, and Return pastes the clip found
// into the other program.
TEST_F(ShelfInDailyUse, EveryShowingAfterARestartMovesSearchesUndoesAndPastes)
{
    const QStringList copies { QStringLiteral("alpha notes from the morning"), QStringLiteral("bravo list of errands"),
        QStringLiteral("charlie reply to the landlord") };
    ASSERT_NO_FATAL_FAILURE(writeSetUpPreferences(home.path(), shelfShortcut));
    {
        RunningProgram first(home.path());
        ASSERT_TRUE(first.waitUntilListening());
        ASSERT_NO_FATAL_FAILURE(waitForCaptureToSettle(first));
        for (const QString& text : copies) {
            copyWithXclip(text.toUtf8());
            ASSERT_TRUE(QTest::qWaitFor([&] { return first.ask(QStringLiteral("clip-texts")).startsWith(text); }, 10000));
        }
        ASSERT_EQ(first.quitAndWait(), 0);
    }

    RunningProgram program(home.path());
    ASSERT_TRUE(program.waitUntilListening());
    ASSERT_NO_FATAL_FAILURE(waitForCaptureToSettle(program));
    ASSERT_NO_FATAL_FAILURE(activateTarget());

    for (int showing = 1; showing <= 3; ++showing) {
        SCOPED_TRACE(QStringLiteral("showing %1").arg(showing).toStdString());
        target.clear();
        ASSERT_NO_FATAL_FAILURE(showShelf(program));
        const QStringList shown = program.ask(QStringLiteral("shelf-clips")).split(u'|');
        ASSERT_GE(shown.size(), 3) << shown.join(u'|').toStdString();

        // The newest card is selected; Right and Left move the selection.
        EXPECT_EQ(program.askUntil(QStringLiteral("shelf-selected"), shown[0], 20000), shown[0]);
        ASSERT_TRUE(pressKeys(QStringLiteral("Right")));
        EXPECT_EQ(program.askUntil(QStringLiteral("shelf-selected"), shown[1], 20000), shown[1]);
        ASSERT_TRUE(pressKeys(QStringLiteral("Left")));
        EXPECT_EQ(program.askUntil(QStringLiteral("shelf-selected"), shown[0], 20000), shown[0]);

        // The second card deleted from its menu, and Ctrl+Z brings it back in its place.
        const QRect deleteItem = openCardMenu(program, 1, QStringLiteral("Delete Clip"));
        ASSERT_FALSE(deleteItem.isEmpty());
        ASSERT_TRUE(clickAt(deleteItem.center()));
        QStringList left = shown;
        left.removeAt(1);
        EXPECT_EQ(program.askUntil(QStringLiteral("shelf-clips"), left.join(u'|'), 20000), left.join(u'|'));
        ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+z")));
        EXPECT_EQ(program.askUntil(QStringLiteral("shelf-clips"), shown.join(u'|'), 20000), shown.join(u'|'));

        // A search narrows the rail to the one clip it names...
        const QString chosen = copies[showing - 1];
        ASSERT_TRUE(typeText(chosen.section(u' ', 0, 0)));
        EXPECT_EQ(program.askUntil(QStringLiteral("shelf-clips"), chosen, 20000), chosen);
        saveScreen(QStringLiteral("shelf-in-daily-use-showing-%1").arg(showing));

        // ...and Return pastes it into the other program and puts the shelf away.
        ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
        EXPECT_EQ(target.waitForText(chosen, 10000), chosen);
        EXPECT_EQ(program.askUntil(QStringLiteral("shelf-visible"), QStringLiteral("false"), 20000), QStringLiteral("false"));
        if (HasFailure())
            break;
    }
    EXPECT_EQ(program.quitAndWait(), 0);
}

// A clip filed from its card's menu into a folder named "R&D", which the
// menu shows as written (not with the "&" taken as the mark of a menu key),
// then renamed there on a later showing: Return in the title commits the new
// one; it pastes nothing and the shelf stays open.
TEST_F(ShelfInDailyUse, AClipFiledInAFolderNamedRAndDAndRenamedThereWithReturn)
{
    ASSERT_NO_FATAL_FAILURE(writeSetUpPreferences(home.path(), withFolder(shelfShortcut,
        vorlen::ClipCategory { QStringLiteral("research"), QStringLiteral("R&D"), vorlen::ClipFolderColor::blue, std::nullopt })));

    RunningProgram program(home.path());
    ASSERT_TRUE(program.waitUntilListening());
    ASSERT_NO_FATAL_FAILURE(waitForCaptureToSettle(program));
    const QString text = QStringLiteral("figures for the quarterly report");
    copyWithXclip(text.toUtf8());
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("clip-texts")).startsWith(text); }, 10000));
    ASSERT_NO_FATAL_FAILURE(activateTarget());
    target.clear();
    // A later showing, as in a day's use: the first is put away with Escape.
    ASSERT_NO_FATAL_FAILURE(showShelf(program));
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-visible"), QStringLiteral("false"), 20000), QStringLiteral("false"));
    ASSERT_NO_FATAL_FAILURE(showShelf(program));

    // Filed through the card's menu.
    const QRect moveTo = openCardMenu(program, 0, QStringLiteral("Move to"));
    ASSERT_FALSE(moveTo.isEmpty());
    // The pointer resting on a submenu's item opens it (a click could close it again).
    ASSERT_TRUE(movePointerTo(moveTo.center()));
    QString shown;
    const QRect folderItem = waitForMenuItem(program, QStringLiteral("R&D"), &shown);
    saveScreen(QStringLiteral("shelf-in-daily-use-folder-menu"));
    ASSERT_FALSE(folderItem.isEmpty()) << shown.toStdString();
    ASSERT_TRUE(clickAt(folderItem.center()));

    // The shelf follows the clip into its folder.
    EXPECT_EQ(program.askUntil(QStringLiteral("shelf-folder"), QStringLiteral("R&D"), 20000), QStringLiteral("R&D"));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-clips"), text, 20000), text);

    // A click on the title renames; Return commits.
    const QRect title = waitForRect(program, QStringLiteral("card-title-rect 0"));
    ASSERT_FALSE(title.isEmpty());
    ASSERT_TRUE(clickAt(title.center()));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(typeText(QStringLiteral("Q3 figures")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("clip-titles")).startsWith(QStringLiteral("Q3 figures")); }, 20000))
        << program.ask(QStringLiteral("clip-titles")).toStdString();
    // A paste would have put the shelf away and typed into the other program by now.
    QTest::qWait(700);
    EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("true"));
    EXPECT_EQ(target.text(), QString());

    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_EQ(program.askUntil(QStringLiteral("shelf-visible"), QStringLiteral("false"), 20000), QStringLiteral("false"));
    EXPECT_EQ(program.quitAndWait(), 0);
}

// The shelf shown by a second start, as a desktop's key binding runs
// `vorlen --show-shelf`, while another program holds the keyboard, and a
// card's title clicked with the real pointer as the first click of the
// showing. In a folder the click opens the rename field, which takes what is
// typed next; the other program gets nothing and the shelf stays. In
// Clipboard History a title renames nothing: the same click there pastes the
// clip into the other program and puts the shelf away, and the program says
// so when asked where that card's title renames.
TEST_F(ShelfInDailyUse, ATitleClickedOnAShelfShownByASecondStartRenamesInAFolderAndPastesInTheHistory)
{
    ASSERT_NO_FATAL_FAILURE(writeSetUpPreferences(home.path(), withFolder(QJsonObject(),
        vorlen::ClipCategory { QStringLiteral("recipes"), QStringLiteral("Recipes"), vorlen::ClipFolderColor::green, std::nullopt })));
    RunningProgram program(home.path());
    ASSERT_TRUE(program.waitUntilListening());
    ASSERT_NO_FATAL_FAILURE(waitForCaptureToSettle(program));
    const QString filed = QStringLiteral("lentil soup with cumin and lemon");
    const QString loose = QStringLiteral("parcel tracking number 4471");
    for (const QString& text : { filed, loose }) {
        copyWithXclip(text.toUtf8());
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("clip-texts")).startsWith(text); }, 10000));
    }
    ASSERT_EQ(program.ask(QStringLiteral("move ") + filed + QStringLiteral("|recipes")), QStringLiteral("ok"));

    QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    session.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const auto showBySecondStart = [&] {
        ASSERT_NO_FATAL_FAILURE(activateTarget());
        target.clear();
        ASSERT_TRUE(program.runCommand(QStringLiteral("--show-shelf"), session));
        ASSERT_EQ(program.askUntil(QStringLiteral("shelf-ready"), QStringLiteral("true")), QStringLiteral("true"));
    };

    // The folder is chosen by keys, so the title's is the showing's first click.
    ASSERT_NO_FATAL_FAILURE(showBySecondStart());
    ASSERT_TRUE(pressKeys(QStringLiteral("Tab")));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-clips"), filed), filed);
    const QRect card = waitForRect(program, QStringLiteral("card-rect 0"));
    const QRect title = waitForRect(program, QStringLiteral("card-title-rect 0"));
    ASSERT_FALSE(title.isEmpty());
    ASSERT_TRUE(clickAt(title.center()));
    EXPECT_EQ(program.askUntil(QStringLiteral("keyboard-focus"), QStringLiteral("Title")), QStringLiteral("Title"));
    saveScreen(QStringLiteral("shelf-in-daily-use-title-clicked-in-a-folder"));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(typeText(QStringLiteral("Lentil soup")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    EXPECT_EQ(program.askUntil(QStringLiteral("card-titles"), QStringLiteral("Lentil soup")), QStringLiteral("Lentil soup"));
    QTest::qWait(700);
    EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("true"));
    EXPECT_EQ(target.text(), QString());
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-visible"), QStringLiteral("false")), QStringLiteral("false"));

    // The next showing opens on Clipboard History; a click at the same place
    // of its first card pastes that clip where the keyboard was.
    ASSERT_NO_FATAL_FAILURE(showBySecondStart());
    ASSERT_EQ(program.ask(QStringLiteral("shelf-folder")), QStringLiteral("Clipboard History"));
    ASSERT_TRUE(program.ask(QStringLiteral("shelf-clips")).startsWith(loose));
    EXPECT_EQ(program.ask(QStringLiteral("card-title-rect 0")), QStringLiteral("not renamable"));
    const QRect historyCard = waitForRect(program, QStringLiteral("card-rect 0"));
    ASSERT_TRUE(clickAt(historyCard.topLeft() + (title.center() - card.topLeft())));
    EXPECT_EQ(target.waitForText(loose, 10000), loose);
    EXPECT_EQ(program.askUntil(QStringLiteral("shelf-visible"), QStringLiteral("false")), QStringLiteral("false"));
    EXPECT_EQ(program.quitAndWait(), 0);
}

// A day with folders, in one run of the program: Return in the folder editor
// makes a folder, renames one from its menu and saves one after a colour is
// picked, each time without pasting or putting the shelf away; Ctrl+Z right
// after a folder is deleted brings that folder and its clip back, not an
// older edit; Escape takes back a search and its suggestions before it hides
// the shelf. On this X server there is no compositor: a card dragged onto a
// folder tab hangs below the pointer and leaves no image where it was or
// after the drop, and the "Copied" badge after a paste shows round (both
// saved for review).
TEST_F(ShelfInDailyUse, FoldersByReturnACtrlZAfterDeletingOneAndEscapeTakingTheSearchFirst)
{
    ASSERT_NO_FATAL_FAILURE(writeSetUpPreferences(home.path(), shelfShortcut));
    RunningProgram program(home.path());
    ASSERT_TRUE(program.waitUntilListening());
    ASSERT_NO_FATAL_FAILURE(waitForCaptureToSettle(program));
    const QString older = QStringLiteral("itinerary for the spring trip");
    const QString receipt = QStringLiteral("taxi receipt from the airport");
    for (const QString& text : { older, receipt }) {
        copyWithXclip(text.toUtf8());
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("clip-texts")).startsWith(text); }, 10000));
    }
    ASSERT_NO_FATAL_FAILURE(activateTarget());
    target.clear();
    ASSERT_NO_FATAL_FAILURE(showShelf(program));
    const auto folders = [&] { return program.ask(QStringLiteral("folder-names")).split(u'|'); };
    const auto part = [&](const QString& which) { return waitForRect(program, QStringLiteral("folder-part ") + which); };
    // Keys typed before the click that opens the editor has been handled, or
    // while a closing menu still holds the keyboard, would miss the name field.
    const auto waitForFolderEditor = [&] {
        ASSERT_FALSE(part(QStringLiteral("editor-swatch 0")).isEmpty()) << "the folder editor did not open";
        ASSERT_EQ(program.askUntil(QStringLiteral("shelf-ready"), QStringLiteral("true")), QStringLiteral("true"));
    };
    // A paste would have put the shelf away and typed into the other program by now.
    const auto nothingPasted = [&](const char* when) {
        QTest::qWait(700);
        EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("true")) << when;
        EXPECT_EQ(target.text(), QString()) << when;
    };

    // A new folder, named and saved with Return.
    ASSERT_TRUE(clickAt(part(QStringLiteral("new-folder")).center()));
    ASSERT_NO_FATAL_FAILURE(waitForFolderEditor());
    ASSERT_TRUE(typeText(QStringLiteral("Travel")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return folders().contains(QStringLiteral("Travel")); }, 20000)) << folders().join(u'|').toStdString();
    EXPECT_EQ(program.ask(QStringLiteral("shelf-folder")), QStringLiteral("Travel"));
    nothingPasted("after creating a folder");

    // Renamed from its tab's menu.
    ASSERT_TRUE(clickAt(part(QStringLiteral("tab Travel")).center(), 3));
    ASSERT_TRUE(clickAt(part(QStringLiteral("menu-row 0")).center()));
    ASSERT_NO_FATAL_FAILURE(waitForFolderEditor());
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(typeText(QStringLiteral("Trips")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return folders().contains(QStringLiteral("Trips")); }, 20000)) << folders().join(u'|').toStdString();
    EXPECT_FALSE(folders().contains(QStringLiteral("Travel")));
    nothingPasted("after renaming a folder");

    // Another, saved with Return after a colour is picked.
    ASSERT_TRUE(clickAt(part(QStringLiteral("new-folder")).center()));
    ASSERT_NO_FATAL_FAILURE(waitForFolderEditor());
    ASSERT_TRUE(typeText(QStringLiteral("Receipts")));
    ASSERT_TRUE(clickAt(part(QStringLiteral("editor-swatch 2")).center()));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return folders().contains(QStringLiteral("Receipts")); }, 20000)) << folders().join(u'|').toStdString();
    nothingPasted("after saving a folder with a picked colour");
    if (HasFailure())
        return;

    // The older edit: the itinerary dragged onto the Trips tab. The card
    // hangs below the pointer, so the tab stays in sight.
    ASSERT_TRUE(clickAt(part(QStringLiteral("tab Clipboard History")).center()));
    // (What an earlier test left on the clipboard may follow them.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.ask(QStringLiteral("shelf-clips")).startsWith(receipt + u'|' + older); }, 20000))
        << program.ask(QStringLiteral("shelf-clips")).toStdString();
    const QRect card = waitForRect(program, QStringLiteral("card-rect 1"));
    const QRect trips = part(QStringLiteral("tab Trips"));
    const auto pointerAt = [&](int step) { return card.center() + (trips.center() - card.center()) * step / 12; };
    ASSERT_TRUE(movePointerTo(card.center()));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("mousedown"), QStringLiteral("1") }), 0);
    for (int step = 1; step <= 12; ++step)
        ASSERT_TRUE(movePointerTo(pointerAt(step)));
    // The card's top is centred 18 pixels under the pointer, 152 wide. Its
    // header, 10 pixels in from its corner, differs from the shelf beside it.
    const QPoint corner = trips.center() + QPoint(-76, 18);
    const QPoint cornerBefore = pointerAt(11) + QPoint(-76, 18);
    ASSERT_LT(cornerBefore.x() + 10, corner.x()) << "the card's last step takes its header clear of where it was";
    QImage screen;
    const auto showsCardAt = [&](QPoint at) { return screen.pixelColor(at + QPoint(10, 10)) != screen.pixelColor(at + QPoint(-4, 10)); };
    {
        // Without a compositor the X server moves the card's window at once,
        // but the place it left shows the card until the shelf has painted
        // itself there again, a frame later; a loaded program paints late,
        // and the card under the pointer may be late too. The screen is
        // looked at again until both have caught up, so the picture shows
        // what stays in sight: one card, under the pointer.
        const auto caughtUp = [&] { return showsCardAt(corner) && !showsCardAt(cornerBefore); };
        (void)QTest::qWaitFor([&] {
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return caughtUp();
        }, 20000);
        saveForReview(screen, QStringLiteral("shelf-in-daily-use-drag-onto-tab-no-compositor"));
        EXPECT_TRUE(showsCardAt(corner)) << "the card is there";
        EXPECT_FALSE(showsCardAt(cornerBefore)) << "the card stays where the pointer was a step before";
        // Its rounded corner shows the shelf around it, not a white square.
        EXPECT_EQ(screen.pixelColor(corner + QPoint(1, 1)), screen.pixelColor(corner + QPoint(-4, 1)))
            << "the corner " << qPrintable(screen.pixelColor(corner + QPoint(1, 1)).name());
    }
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("mouseup"), QStringLiteral("1") }), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !program.ask(QStringLiteral("shelf-clips")).contains(older); }, 20000))
        << "the itinerary went to Trips";
    EXPECT_TRUE(QTest::qWaitFor([&] {
        screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return !showsCardAt(corner);
    }, 20000)) << "the card stays on screen after the drop";

    // The receipt filed in Receipts, then the folder deleted: Ctrl+Z brings
    // back the folder with its clip, and the itinerary stays in Trips.
    const QRect moveTo = openCardMenu(program, 0, QStringLiteral("Move to"));
    ASSERT_FALSE(moveTo.isEmpty());
    ASSERT_TRUE(movePointerTo(moveTo.center()));
    const QRect receiptsItem = waitForMenuItem(program, QStringLiteral("Receipts"));
    ASSERT_FALSE(receiptsItem.isEmpty());
    ASSERT_TRUE(clickAt(receiptsItem.center()));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-folder"), QStringLiteral("Receipts"), 20000), QStringLiteral("Receipts"));
    ASSERT_TRUE(clickAt(part(QStringLiteral("tab Receipts")).center(), 3));
    ASSERT_TRUE(clickAt(part(QStringLiteral("menu-row 1")).center()));
    ASSERT_TRUE(clickAt(part(QStringLiteral("delete-button")).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !folders().contains(QStringLiteral("Receipts")); }, 20000));
    EXPECT_EQ(program.askUntil(QStringLiteral("shelf-folder"), QStringLiteral("Clipboard History"), 20000), QStringLiteral("Clipboard History"));
    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+z")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return folders().contains(QStringLiteral("Receipts")); }, 20000)) << folders().join(u'|').toStdString();
    EXPECT_EQ(program.askUntil(QStringLiteral("shelf-folder"), QStringLiteral("Receipts"), 20000), QStringLiteral("Receipts"));
    EXPECT_EQ(program.askUntil(QStringLiteral("shelf-clips"), receipt, 20000), receipt);
    ASSERT_TRUE(clickAt(part(QStringLiteral("tab Trips")).center()));
    EXPECT_EQ(program.askUntil(QStringLiteral("shelf-clips"), older, 20000), older) << "the older edit stands";

    // A search with its suggestions: the first Escape takes both back, the
    // second puts the shelf away.
    ASSERT_TRUE(clickAt(part(QStringLiteral("tab Clipboard History")).center()));
    ASSERT_TRUE(typeText(QStringLiteral("rec")));
    const QString searched = program.askUntil(QStringLiteral("shelf-search"), QStringLiteral("rec|Receipts"), 20000);
    EXPECT_EQ(searched, QStringLiteral("rec|Receipts")) << "the suggestion list is open";
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_EQ(program.askUntil(QStringLiteral("shelf-search"), QString(), 20000), QString());
    EXPECT_EQ(program.ask(QStringLiteral("shelf-visible")), QStringLiteral("true"));
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_EQ(program.askUntil(QStringLiteral("shelf-visible"), QStringLiteral("false"), 20000), QStringLiteral("false"));

    // A paste shows the "Copied" badge, round without a compositor.
    ASSERT_NO_FATAL_FAILURE(showShelf(program));
    ASSERT_TRUE(clickAt(part(QStringLiteral("tab Receipts")).center()));
    ASSERT_EQ(program.askUntil(QStringLiteral("shelf-clips"), receipt, 20000), receipt);
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    EXPECT_EQ(target.waitForText(receipt, 10000), receipt);
    saveScreen(QStringLiteral("shelf-in-daily-use-copied-badge-no-compositor"));
    EXPECT_EQ(program.quitAndWait(), 0);
}

} // namespace
