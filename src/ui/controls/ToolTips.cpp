#include "ui/controls/ToolTips.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace vorlen {

bool answerToolTip(QWidget& widget, QEvent* event, const std::function<QString(QPoint widgetPoint)>& textAt)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = textAt(help->pos());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, &widget);
    return true;
}

} // namespace vorlen
