/*
 * Turns Return and keypad Enter into an ordinary click and reports whether the key was used.
 */
#include "ui/controls/ButtonKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace vorlen {

bool clickOnReturn(QAbstractButton& button, const QKeyEvent& event)
{
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return false;
    button.click();
    return true;
}

} // namespace vorlen
