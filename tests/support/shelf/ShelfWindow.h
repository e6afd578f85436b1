#pragma once

#include "shelf/ShelfController.h"
#include "shelf/ShelfShowing.h"
#include "shelf/ShelfView.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace vorlen::test {

// The root view of a new showing, filling `window` at the shelf's size, on
// screen with the window active and the view holding the keyboard.
inline ShelfView* showShelfInWindow(ShelfController& shelf, QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    ShelfView* view = ShelfShowing::make(shelf, &window);
    layout->addWidget(view);
    window.resize(1280, 362);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    return view;
}

} // namespace vorlen::test
