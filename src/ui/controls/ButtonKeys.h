#pragma once

class QAbstractButton;
class QKeyEvent;

namespace vorlen {

// Return and keypad Enter press a focused button of ours, as Space does;
// true when the key was one of them.
bool clickOnReturn(QAbstractButton& button, const QKeyEvent& event);

} // namespace vorlen
