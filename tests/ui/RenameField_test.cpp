/*
 * Checks that an edit in the rename field ends once, as a commit or a cancel. Every test starts
 * from an open edit with the old title selected; Return, Enter or a lost focus commits the trimmed
 * text, while Escape cancels. Signal spies count the outcomes, so a focus change after the end
 * must add nothing.
 */
#include "ui/controls/RenameField.h"

#include "support/EventLoopWait.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vorlen {
namespace {

class RenameFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The window owns both children and deletes them with itself.
        field = new RenameField(SystemFont(14, FontWeight::semibold), Qt::white, &window);
        other = new QLineEdit(&window);
        other->move(0, 40);
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window; a failed assertion here keeps the test body from
        // running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->begin(QStringLiteral("Old title"));
        // The field takes the keyboard, the old title selected, once the loop has turned.
        ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus() && field->selectedText() == "Old title"; }));
    }

    QWidget window;
    RenameField* field = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(RenameFieldTest, ReturnCommitsTheTrimmedTextOnce)
{
    QSignalSpy committed(field, &RenameField::committed);
    QSignalSpy cancelled(field, &RenameField::cancelled);
    field->clear();
    QTest::keyClicks(field, QStringLiteral("  Groceries \t"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed.at(0).at(0).toString(), QStringLiteral("Groceries"));
    EXPECT_FALSE(field->isEditing());
    // Losing the keyboard afterwards commits nothing more.
    other->setFocus();
    EXPECT_EQ(committed.count(), 1);
    EXPECT_EQ(cancelled.count(), 0);
}

TEST_F(RenameFieldTest, EscapeCancelsAndBlankCommitsAnEmptyTitle)
{
    QSignalSpy committed(field, &RenameField::committed);
    QSignalSpy cancelled(field, &RenameField::cancelled);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    // The edit is over, so losing focus must not commit what Escape gave up.
    other->setFocus();
    EXPECT_EQ(committed.count(), 0);

    field->begin(QStringLiteral("Title"));
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    field->setText(QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Enter);
    ASSERT_EQ(committed.count(), 1);
    // Blank text is a commit of an empty title, not a cancel.
    EXPECT_EQ(committed.at(0).at(0).toString(), QString());
}

TEST_F(RenameFieldTest, LosingTheKeyboardCommits)
{
    QSignalSpy committed(field, &RenameField::committed);
    // Typing replaces the selected old title, so only the draft is left.
    QTest::keyClicks(field, QStringLiteral(" draft"));
    other->setFocus();
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed.at(0).at(0).toString(), QStringLiteral("draft"));
}

} // namespace
} // namespace vorlen
