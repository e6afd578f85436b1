#include "shelf/keys/ShelfKeyMonitor.h"

#include "support/NamedCase.h"
#include "ui/controls/HeaderIconButton.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

struct MappingCase {
    const char* name;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    quint32 scanCode;
    ShelfKey key;
    Qt::KeyboardModifiers expectedModifiers;
};

const MappingCase mappingCases[] = {
    { "Return", Qt::Key_Return, Qt::NoModifier, "\r", 36, ShelfKey::returnKey, Qt::NoModifier },
    { "KeypadEnterStaysApart", Qt::Key_Enter, Qt::KeypadModifier, "\r", 104, ShelfKey::keypadEnter, Qt::NoModifier },
    { "BacktabIsShiftTab", Qt::Key_Backtab, Qt::ShiftModifier, "", 23, ShelfKey::tab, Qt::ShiftModifier },
    { "BacktabWithoutShiftBitStillShifted", Qt::Key_Backtab, Qt::NoModifier, "", 23, ShelfKey::tab,
        Qt::ShiftModifier },
    { "LatinZ", Qt::Key_Z, Qt::ControlModifier, "\x1a", 52, ShelfKey::z, Qt::ControlModifier },
    { "CyrillicOnTheZKeyIsZ", 0x44f /* я */, Qt::ControlModifier, "", 52, ShelfKey::z, Qt::ControlModifier },
    { "AzertyWOnTheZKeyIsNotZ", Qt::Key_W, Qt::ControlModifier, "", 52, ShelfKey::other, Qt::ControlModifier },
    { "AzertyZElsewhereIsZ", Qt::Key_Z, Qt::ControlModifier, "", 25, ShelfKey::z, Qt::ControlModifier },
    { "KeypadArrowIsAnArrow", Qt::Key_Left, Qt::KeypadModifier, "", 83, ShelfKey::left, Qt::NoModifier },
    { "CtrlBackspace", Qt::Key_Backspace, Qt::ControlModifier, "\b", 22, ShelfKey::backspace, Qt::ControlModifier },
    { "ForwardDeleteIsNoBackspace", Qt::Key_Delete, Qt::NoModifier, "\x7f", 119, ShelfKey::other, Qt::NoModifier },
    { "MenuKey", Qt::Key_Menu, Qt::NoModifier, "", 135, ShelfKey::menu, Qt::NoModifier },
    { "ShiftF10IsTheMenuKey", Qt::Key_F10, Qt::ShiftModifier, "", 76, ShelfKey::menu, Qt::NoModifier },
    { "PlainF10IsNoMenuKey", Qt::Key_F10, Qt::NoModifier, "", 76, ShelfKey::other, Qt::NoModifier },
    { "F2", Qt::Key_F2, Qt::NoModifier, "", 68, ShelfKey::f2, Qt::NoModifier },
    { "F6", Qt::Key_F6, Qt::NoModifier, "", 72, ShelfKey::f6, Qt::NoModifier },
};

class ShelfKeyMapping : public testing::TestWithParam<MappingCase> { };

TEST_P(ShelfKeyMapping, ReadsTheKeyByPosition)
{
    const MappingCase& c = GetParam();
    const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers, c.scanCode, 0, 0, QString::fromUtf8(c.text));
    const ShelfKeyEvent key = ShelfKeyMonitor::shelfKeyEvent(event);
    EXPECT_EQ(key.key, c.key);
    EXPECT_EQ(key.modifiers, c.expectedModifiers);
}

INSTANTIATE_TEST_SUITE_P(Keys, ShelfKeyMapping, testing::ValuesIn(mappingCases), test::caseName);

// A shelf window with a text field and a Return shortcut, watched by the monitor.
struct MonitoredWindow {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QAction* returnAction = new QAction(&window);
    ShelfKeyState state;
    QList<ShelfKeyDecision> performed;
    int shortcutStages = 0;
    ShelfKeyMonitor monitor { &window, [this] { return state; },
        [this](const ShelfKeyDecision& decision) { performed.append(decision); } };

    MonitoredWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        returnAction->setShortcut(Qt::Key_Return);
        window.addAction(returnAction);
        state.shouldHandleSpaceKey = [] { return true; };
        state.canUndo = true;
        monitor.beforeShortcuts = [this] { ++shortcutStages; };
        monitor.setSearchField(field);
        monitor.install();
        window.show();
        window.activateWindow();
        // Window shortcuts act only in the active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
    }
};

TEST(ShelfKeyMonitor, TakenKeysNeverReachTheFieldOrAShortcut)
{
    MonitoredWindow shelf;
    QSignalSpy shortcut(shelf.returnAction, &QAction::triggered);

    // Unfocused search: a letter starts a search and stays out of the field.
    QTest::keyClick(shelf.field, Qt::Key_A, Qt::NoModifier);
    ASSERT_EQ(shelf.performed.size(), 1);
    EXPECT_EQ(shelf.performed[0], (ShelfKeyDecision { ShelfKeyAction::typeSearchText, "a" }));
    EXPECT_TRUE(shelf.field->text().isEmpty());

    // Return is the shelf's: the window's Return shortcut does not fire.
    QTest::keyClick(shelf.field, Qt::Key_Return);
    ASSERT_EQ(shelf.performed.size(), 2);
    EXPECT_EQ(shelf.performed[1].action, ShelfKeyAction::activate);
    EXPECT_EQ(shortcut.size(), 0);

    // Under the edit lock Return passes on, and the shortcut acts.
    shelf.state.isEditing = true;
    QTest::keyClick(shelf.field, Qt::Key_Return);
    EXPECT_EQ(shelf.performed.size(), 2);
    EXPECT_EQ(shortcut.size(), 1);
    EXPECT_GT(shelf.shortcutStages, 0);

    // With the field focused, letters and Ctrl+Z go to the field.
    shelf.state.isEditing = false;
    shelf.state.isSearchFocused = true;
    QTest::keyClicks(shelf.field, "ab");
    EXPECT_EQ(shelf.field->text(), QStringLiteral("ab"));
    shelf.state.isSearchTextEmpty = false; // the search follows the field
    QTest::keyClick(shelf.field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(shelf.performed.size(), 2);
    EXPECT_TRUE(shelf.field->text().isEmpty()); // the field's own undo

    // Removed, the monitor sees nothing.
    shelf.monitor.remove();
    shelf.state.isSearchFocused = false;
    QTest::keyClick(shelf.field, Qt::Key_Escape);
    EXPECT_EQ(shelf.performed.size(), 2);
}

// Any other text field of the shelf (a card's title, a folder name) keeps
// Return and the text keys while it has the keyboard, even when the state
// has not caught up with the edit: Return commits there, never pastes.
TEST(ShelfKeyMonitor, AFieldBeingEditedKeepsReturnAndTheTextKeys)
{
    MonitoredWindow shelf;
    QSignalSpy shortcut(shelf.returnAction, &QAction::triggered);
    auto* title = new QLineEdit(&shelf.window);
    title->show();
    QSignalSpy committed(title, &QLineEdit::returnPressed);
    title->setFocus();
    ASSERT_TRUE(title->hasFocus());

    QTest::keyClicks(title, "ab");
    QTest::keyClick(title, Qt::Key_Right);
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(title->text(), QStringLiteral("ab"));
    EXPECT_EQ(committed.size(), 1);
    EXPECT_EQ(shortcut.size(), 0);
    EXPECT_TRUE(shelf.performed.isEmpty());

    // Escape still reaches the shelf, which ends the edit first.
    QTest::keyClick(title, Qt::Key_Escape);
    ASSERT_EQ(shelf.performed.size(), 1);
    EXPECT_EQ(shelf.performed[0].action, ShelfKeyAction::escape);
}

// A header button reached by Tab is pressed by Return and Space; the
// window's Return shortcut stays out of it.
TEST(ShelfKeyMonitor, AFocusedButtonTakesReturnAndSpace)
{
    MonitoredWindow shelf;
    QSignalSpy shortcut(shelf.returnAction, &QAction::triggered);
    auto* button = new HeaderIconButton(QStringLiteral("gearshape"), &shelf.window);
    button->show();
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    // The router leaves these keys to a focused header button.
    shelf.state.isHeaderControlFocused = true;

    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicked.size(), 2);
    EXPECT_EQ(shortcut.size(), 0);
    EXPECT_TRUE(shelf.performed.isEmpty());
}

// A screen reader hears keys through the toolkit's bridge: an application
// filter that holds each key as it comes to the window, asks the reader, and
// hands back (posted, so no longer spontaneous) only a key the reader did not
// keep. This one keeps keypad Enter and T, as a reader keeps Where Am I and
// Insert+T, and was installed before the shelf showed.
class ReaderBridge final : public QObject {
public:
    QList<int> heard;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !event->spontaneous())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        heard.append(key->key());
        if (key->key() != Qt::Key_Enter && key->key() != Qt::Key_T)
            QCoreApplication::postEvent(watched, new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers(), key->text()));
        return true;
    }
};

TEST(ShelfKeyMonitor, AReadersKeysStayTheReaders)
{
    ReaderBridge bridge;
    qApp->installEventFilter(&bridge);
    MonitoredWindow shelf;
    QWindow* window = shelf.window.windowHandle();

    QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(window, Qt::Key_T, Qt::NoModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(bridge.heard, (QList<int> { Qt::Key_Enter, Qt::Key_T }));
    EXPECT_TRUE(shelf.performed.isEmpty());
    EXPECT_TRUE(shelf.field->text().isEmpty());

    // A key the reader lets go of reaches the shelf as before.
    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    ASSERT_EQ(shelf.performed.size(), 1);
    EXPECT_EQ(shelf.performed[0].action, ShelfKeyAction::activate);
    qApp->removeEventFilter(&bridge);
}

// A stock field submits on Return and then lets the key go on to its
// parents. When the submit closes the field (a folder name saved, the focus
// moved on), the shelf must not take that same Return as its own.
TEST(ShelfKeyMonitor, AReturnAFieldActedOnIsNotTheShelfsWhenItBubblesUp)
{
    MonitoredWindow shelf;
    QSignalSpy shortcut(shelf.returnAction, &QAction::triggered);
    auto* name = new QLineEdit(&shelf.window);
    name->show();
    QObject::connect(name, &QLineEdit::returnPressed, name, [&] {
        name->hide();
        shelf.field->setFocus();
    });
    name->setFocus();
    ASSERT_TRUE(name->hasFocus());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(name->isHidden());
    EXPECT_TRUE(shelf.performed.isEmpty()) << "no paste";
    EXPECT_EQ(shortcut.size(), 0);

    // The next Return is the shelf's again.
    QTest::keyClick(shelf.field, Qt::Key_Return);
    ASSERT_EQ(shelf.performed.size(), 1);
    EXPECT_EQ(shelf.performed[0].action, ShelfKeyAction::activate);
}

// The shelf still counts the search as focused while the keyboard is
// elsewhere in its window for a moment; the field looks focused, so a
// deletion goes to the field and never to "Delete Selected".
TEST(ShelfKeyMonitor, DeletingWhileTheSearchCountsAsFocusedNeverDeletesACard)
{
    MonitoredWindow shelf;
    auto* deleteSelected = new QAction(&shelf.window);
    deleteSelected->setShortcuts({ QKeySequence(Qt::CTRL | Qt::Key_Backspace), QKeySequence(Qt::Key_Delete) });
    shelf.window.addAction(deleteSelected);
    QSignalSpy deleted(deleteSelected, &QAction::triggered);
    shelf.field->setText(QStringLiteral("two words"));
    shelf.state.isSearchFocused = true;
    shelf.window.setFocus();
    ASSERT_FALSE(shelf.field->hasFocus());

    QTest::keyClick(&shelf.window, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(deleted.size(), 0);
    EXPECT_TRUE(shelf.field->hasFocus());
    shelf.window.setFocus();
    QTest::keyClick(&shelf.window, Qt::Key_Delete);
    EXPECT_EQ(deleted.size(), 0);

    // With the search truly unfocused, the card goes.
    shelf.state.isSearchFocused = false;
    shelf.window.setFocus();
    QTest::keyClick(&shelf.window, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(deleted.size(), 1);
}

TEST(ShelfKeyMonitor, KeysOfAnotherWindowAreLeftAlone)
{
    MonitoredWindow shelf;
    QLineEdit popover;
    popover.show();
    QTest::keyClick(&popover, Qt::Key_A);
    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_TRUE(shelf.performed.isEmpty());
    EXPECT_EQ(popover.text(), QStringLiteral("a"));
}

} // namespace
} // namespace vorlen
