#include "platform/MemoryDefaultsStore.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/NamedCase.h"
#include "support/ui/AccessibleEventLog.h"
#include "ui/accessibility/AccessibleAnnouncement.h"
#include "ui/accessibility/AccessibleText.h"
#include "ui/accessibility/ControlAccessible.h"
#include "ui/controls/MenuSpec.h"
#include "ui/controls/ShortcutRecorder.h"
#include "ui/controls/StopSlider.h"
#include "ui/UiAccessibility.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>

namespace vorlen {
namespace {

using B = QAccessible::TextBoundaryType;

struct SegmentCase {
    const char* name;
    const char* text;
    int offset;
    QAccessible::TextBoundaryType boundary;
    TextSegment at;
    TextSegment before;
    TextSegment after;
};

// Offsets run from 0 to the length, the end included: a reader asks at the
// caret, which sits at the end after typing ("fox|").
const SegmentCase segmentCases[] = {
    { "WordAtTheEndOfTheField", "fox", 3, B::WordBoundary, { 0, 3 }, { 0, 0 }, { 3, 3 } },
    { "SentenceAtTheEndOfTheField", "fox", 3, B::SentenceBoundary, { 0, 3 }, { 0, 0 }, { 3, 3 } },
    { "LineAtTheEndOfTheField", "fox", 3, B::LineBoundary, { 0, 3 }, { 0, 0 }, { 3, 3 } },
    { "NoCharacterAfterTheLast", "fox", 3, B::CharBoundary, { 3, 3 }, { 2, 3 }, { 3, 3 } },
    { "LastCharacter", "fox", 2, B::CharBoundary, { 2, 3 }, { 1, 2 }, { 3, 3 } },
    { "WordTakesItsTrailingSpace", "red fox", 1, B::WordBoundary, { 0, 4 }, { 0, 0 }, { 4, 7 } },
    { "SecondWordFromItsMiddle", "red fox", 5, B::WordBoundary, { 4, 7 }, { 0, 4 }, { 7, 7 } },
    { "WordAtTheEndAfterASpace", "red fox ", 8, B::WordBoundary, { 4, 8 }, { 0, 4 }, { 8, 8 } },
    { "SecondLine", "one\ntwo", 5, B::LineBoundary, { 4, 7 }, { 0, 4 }, { 7, 7 } },
    { "EmptyLineAfterABreakAtTheEnd", "one\n", 4, B::LineBoundary, { 4, 4 }, { 0, 4 }, { 4, 4 } },
    { "SecondSentence", "One. Two.", 6, B::SentenceBoundary, { 5, 9 }, { 0, 5 }, { 9, 9 } },
    { "EmptyText", "", 0, B::WordBoundary, { 0, 0 }, { 0, 0 }, { 0, 0 } },
    { "OffsetPastTheEnd", "fox", 9, B::WordBoundary, { 0, 3 }, { 0, 0 }, { 3, 3 } },
    { "WholeText", "red fox", 2, B::NoBoundary, { 0, 7 }, { 0, 0 }, { 7, 7 } },
};

class TextSegments : public testing::TestWithParam<SegmentCase> { };

TEST_P(TextSegments, AnswerEveryOffsetUpToTheEnd)
{
    const SegmentCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(textSegmentAt(text, c.offset, c.boundary), c.at);
    EXPECT_EQ(textSegmentBefore(text, c.offset, c.boundary), c.before);
    EXPECT_EQ(textSegmentAfter(text, c.offset, c.boundary), c.after);
}

INSTANTIATE_TEST_SUITE_P(Segments, TextSegments, testing::ValuesIn(segmentCases), test::caseName);

struct Accessibility : testing::Test {
    void SetUp() override { installUiAccessibility(); }
    // A listener, as a reader's bridge is: views speak only to one.
    test::AccessibleEventLog log;
};

// The call that froze the program: the word at the end of a line edit. It
// answers, for every boundary a reader asks for, and reads the field whole.
TEST_F(Accessibility, ALineEditAnswersForTheTextAtItsEnd)
{
    QLineEdit field;
    field.setPlaceholderText(QStringLiteral("Search"));
    field.setText(QStringLiteral("fox"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Search"));
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    int start = -1;
    int end = -1;
    for (const B boundary : { B::CharBoundary, B::WordBoundary, B::SentenceBoundary, B::LineBoundary, B::ParagraphBoundary })
        text->textAtOffset(3, boundary, &start, &end);
    EXPECT_EQ(text->textAtOffset(3, B::WordBoundary, &start, &end), QStringLiteral("fox"));
    EXPECT_EQ(text->textAtOffset(3, B::LineBoundary, &start, &end), QStringLiteral("fox"));
    EXPECT_EQ(text->cursorPosition(), 3);
    // A reader reads a line run by run of its attributes, as Orca does: the
    // runs cover the text to its last character.
    QString read;
    for (int offset = 0; offset < text->characterCount();) {
        text->attributes(offset, &start, &end);
        read += text->text(std::max(start, offset), end);
        offset = std::max(end, offset + 1);
    }
    EXPECT_EQ(read, QStringLiteral("fox"));

    // A reader's edits go through the field's own editing.
    QSignalSpy edited(&field, &QLineEdit::textEdited);
    accessible->editableTextInterface()->replaceText(0, 3, QStringLiteral("cat"));
    EXPECT_EQ(field.text(), QStringLiteral("cat"));
    EXPECT_EQ(edited.size(), 1);

    field.setEchoMode(QLineEdit::Password);
    EXPECT_NE(text->text(0, -1), QStringLiteral("cat"));
}

TEST_F(Accessibility, AStopSliderReadsAndSetsTheStopsValue)
{
    const QList<double> stops { 0.0, 0.3, 0.7, 1.0 };
    double stored = 0.7;
    StopSlider slider([&](int stop) { return stops.value(stop); }, [&] { return stored; });
    slider.setRange(0, 3);
    slider.setValue(2);
    QObject::connect(&slider, &QSlider::valueChanged, [&](int stop) { stored = stops.value(stop); });
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    QAccessibleValueInterface* value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.7);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 1.0);
    EXPECT_NEAR(value->minimumStepSize().toDouble(), 0.3, 1e-9);
    // A reader's value goes to the nearest stop, and the owner stores it.
    value->setCurrentValue(0.9);
    EXPECT_EQ(slider.value(), 3);
    EXPECT_DOUBLE_EQ(stored, 1.0);
}

TEST_F(Accessibility, AShortcutRecorderIsAnEntryHoldingItsShortcut)
{
    MemoryDefaultsStore defaults;
    test::FakeGlobalShortcuts shortcuts { defaults };
    shortcuts.defineStandardShortcuts();
    QWidget window;
    auto* recorder = new ShortcutRecorder(shortcuts, shortcut_names::toggleShelf, &window);
    recorder->setAccessibleName(QStringLiteral("Shelf shortcut"));
    window.show();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(recorder);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Shelf shortcut"));
    EXPECT_EQ(accessible->text(QAccessible::Value), recorder->displayedText());

    // Its action records, as a click does; what happens is said.
    test::doAccessibleAction(accessible, QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(recorder->isRecording());
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("Type shortcut"));
    QTest::keyClick(recorder, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(AccessibleAnnouncement::said(window),
        (QStringList { QStringLiteral("Type shortcut"),
            QStringLiteral("Shortcut recorded: ") + GlobalShortcuts::displayText(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_J)) }));
}

TEST_F(Accessibility, WindowsAreFramesAndDialogsByTheirTitles)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Vorlen Settings"));
    QWidget dialog(nullptr, Qt::Dialog);
    dialog.setWindowTitle(QStringLiteral("Clear History"));
    QWidget child(&window);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Window);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&window)->text(QAccessible::Name), QStringLiteral("Vorlen Settings"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&dialog)->role(), QAccessible::Dialog);
    EXPECT_NE(QAccessible::queryAccessibleInterface(&child)->role(), QAccessible::Window);
}

// A check box's stock toggle would flip the box without telling its owner:
// ours does what a click does.
TEST_F(Accessibility, AControlsActionDoesWhatAClickDoes)
{
    QCheckBox box;
    int clicks = 0;
    QObject::connect(&box, &QCheckBox::clicked, [&] { ++clicks; });
    ControlAccessible accessible(&box, QAccessible::CheckBox, [&] { return box.isChecked() ? QStringLiteral("On") : QStringLiteral("Off"); });
    EXPECT_EQ(accessible.actionNames().first(), QAccessibleActionInterface::toggleAction());
    accessible.doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(accessible.state().checked);
    EXPECT_EQ(accessible.text(QAccessible::Value), QStringLiteral("On"));
}

TEST_F(Accessibility, AnnouncementsAreSaidForWindowsOnScreenOnly)
{
    QWidget window;
    auto* button = new QWidget(&window);
    AccessibleAnnouncement::announce(*button, QStringLiteral("not yet"));
    window.show();
    AccessibleAnnouncement::announce(*button, QStringLiteral("Deleted notes"));
    EXPECT_EQ(AccessibleAnnouncement::said(window), QStringList { QStringLiteral("Deleted notes") });
    QAccessibleInterface* notice = test::findAccessible(QAccessible::queryAccessibleInterface(&window), QAccessible::Notification);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(QAccessible::Name), QStringLiteral("Deleted notes"));
    EXPECT_FALSE(notice->state().invisible);

    // Said together, each shows in its turn: none is lost to the next.
    AccessibleAnnouncement::announce(*button, QStringLiteral("Deleted Trips"));
    AccessibleAnnouncement::announce(*button, QStringLiteral("No results"));
    EXPECT_EQ(notice->text(QAccessible::Name), QStringLiteral("Deleted notes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->text(QAccessible::Name) == u"Deleted Trips"; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->text(QAccessible::Name) == u"No results"; }, 20000));
    EXPECT_EQ(AccessibleAnnouncement::said(window).mid(1), (QStringList { QStringLiteral("Deleted Trips"), QStringLiteral("No results") }));
}

// A menu opened over a control is found inside it, as a toolkit attaches a
// context menu to its widget: a reader leaving one of its entries for the
// control measures what to say from there, and says the control alone, not
// the window and list around it. Closed, the entry it was on still answers,
// up to the control, until the menu goes a moment later.
TEST_F(Accessibility, AContextMenuStandsInsideTheControlItWasOpenedOver)
{
    QWidget window;
    auto* control = new QWidget(&window);
    control->setAccessibleName(QStringLiteral("Clips"));
    window.show();
    int ran = 0;
    QPointer<QMenu> menu = makeMenu({ MenuSpec::actionItem(QStringLiteral("Copy & Paste"), {}, [&] { ++ran; }),
                                        MenuSpec::divider(),
                                        MenuSpec::submenu(QStringLiteral("Move to"), {},
                                            { MenuSpec::actionItem(QStringLiteral("Notes"), {}, [] { }) }) },
        control);
    menu->popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 10000));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(menu.data());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PopupMenu);
    ASSERT_NE(list->parent(), nullptr);
    EXPECT_EQ(list->parent()->object(), control);
    ASSERT_EQ(list->childCount(), 3);
    QAccessibleInterface* entry = list->child(0);
    EXPECT_EQ(entry, list->child(0));
    EXPECT_EQ(entry->role(), QAccessible::MenuItem);
    EXPECT_EQ(entry->text(QAccessible::Name), QStringLiteral("Copy & Paste"));
    EXPECT_EQ(entry->parent(), list);
    EXPECT_EQ(list->indexOfChild(entry), 0);
    EXPECT_EQ(list->child(1)->role(), QAccessible::Separator);
    // The entry the menu highlights is the one it tells a reader of.
    menu->setActiveAction(menu->actions().at(0));
    EXPECT_TRUE(entry->state().focused);
    EXPECT_EQ(list->focusChild(), entry);
    QAccessibleEvent told(menu.data(), QAccessible::Focus);
    told.setChild(0);
    EXPECT_EQ(told.accessibleInterface(), entry);
    // A submenu's entries lead up through its entry to the control.
    QAccessibleInterface* moveTo = list->child(2);
    EXPECT_TRUE(moveTo->state().hasPopup);
    ASSERT_EQ(moveTo->childCount(), 1);
    EXPECT_EQ(moveTo->child(0)->parent(), list);

    menu->hide();
    EXPECT_TRUE(entry->isValid());
    EXPECT_EQ(entry->text(QAccessible::Name), QStringLiteral("Copy & Paste"));
    ASSERT_NE(entry->parent(), nullptr);
    EXPECT_EQ(entry->parent()->parent()->object(), control);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isNull(); }, 20000));

    // Its entry's action, as a reader presses it, runs once the menu has closed.
    menu = makeMenu({ MenuSpec::actionItem(QStringLiteral("Copy & Paste"), {}, [&] { ++ran; }) }, control);
    menu->popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 10000));
    QAccessibleInterface* again = QAccessible::queryAccessibleInterface(menu.data())->child(0);
    again->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran == 1; }, 10000));
}

} // namespace
} // namespace vorlen
