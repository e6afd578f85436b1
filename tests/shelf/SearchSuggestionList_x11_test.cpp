#include "shelf/search/SearchSuggestionList.h"
#include "shelf/search/ShelfSearchBar.h"

#include "support/EventLoopWait.h"
#include "support/X11Desktop.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status) must come after every other header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vorlen {
namespace {

// Input as the X server delivers it, through XTest.
class XInput final {
public:
    XInput()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~XInput()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }

    void type(KeySym keysym)
    {
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        XTestFakeKeyEvent(m_display, code, True, 0);
        XTestFakeKeyEvent(m_display, code, False, 0);
        XFlush(m_display);
    }

    void click(QPoint global)
    {
        XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), 0);
        XTestFakeButtonEvent(m_display, 1, True, 0);
        XTestFakeButtonEvent(m_display, 1, False, 0);
        XFlush(m_display);
    }

    // Gives `window` the keyboard as a click on it would, for window managers
    // that keep a new window from taking the focus on its own.
    void activate(Window window)
    {
        XRaiseWindow(m_display, window);
        XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
        XFlush(m_display);
    }

    // The window that holds the X input focus.
    Window focus() const
    {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(m_display, &window, &revert);
        return window;
    }

private:
    Display* m_display;
};

TEST(SearchSuggestionListOnX11, NeverTakesTheFocusFromTheField)
{
    test::TestWindowManager windowManager;
    XInput input;
    ASSERT_TRUE(input.isOpen());

    QWidget shelf;
    shelf.resize(700, 300);
    shelf.move(100, 500);
    ShelfSearchBar bar(&shelf);
    bar.move(18, 200);
    SearchSuggestionList list(&bar);
    const QList<SearchTagSuggestion> candidates = suggestionCandidates(
        { ClipCategory { "folder-1", "Texts to keep", ClipFolderColor::orange, {} } }, {});
    QObject::connect(&bar, &ShelfSearchBar::textEdited, &list, [&](const QString& text) {
        list.setSuggestions(searchSuggestions(text, {}, candidates), std::nullopt);
        list.present();
    });
    QSignalSpy chosen(&list, &SearchSuggestionList::suggestionChosen);
    QObject::connect(&list, &SearchSuggestionList::suggestionChosen, &bar, [&] {
        bar.setText(QString());
        list.setSuggestions({}, std::nullopt);
        list.present();
    });

    shelf.show();
    shelf.activateWindow();
    if (!QTest::qWaitForWindowActive(&shelf, 1000))
        input.activate(static_cast<Window>(shelf.winId()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shelf));
    bar.field()->setFocus();

    input.type(XK_t);
    input.type(XK_e);
    ASSERT_TRUE(test::waitUntil([&] { return bar.field()->text() == "te" && list.isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, 20000));
    EXPECT_EQ(list.suggestions().size(), 3); // Text, Formatted Text, Texts to keep
    // Above the bar, 8 points clear of it.
    EXPECT_EQ(list.mapToGlobal(list.panelFrame().bottomLeft().toPoint()).y() + 8, bar.mapToGlobal(QPoint()).y());

    QTest::qWait(100); // a focus change, if one were coming
    EXPECT_EQ(QApplication::activeWindow(), &shelf);
    EXPECT_TRUE(bar.field()->hasFocus());
    EXPECT_NE(input.focus(), static_cast<Window>(list.winId()));

    // Typing goes on into the field while the list shows.
    input.type(XK_x);
    ASSERT_TRUE(test::waitUntil([&] { return bar.field()->text() == "tex"; }));

    // A click on a row chooses it and leaves the keyboard where it was.
    const QPoint row = list.mapToGlobal(list.rowFrame(2).center().toPoint());
    input.click(row);
    ASSERT_TRUE(test::waitUntil([&] { return chosen.size() == 1; }));
    EXPECT_EQ(chosen[0][0].value<SearchTagSuggestion>().title, QStringLiteral("Texts to keep"));
    QTest::qWait(100);
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &shelf);
    EXPECT_TRUE(bar.field()->hasFocus());
    input.type(XK_a);
    EXPECT_TRUE(test::waitUntil([&] { return bar.field()->text() == "a"; }));
}

} // namespace
} // namespace vorlen
