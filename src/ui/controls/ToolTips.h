#pragma once

#include <QPoint>
#include <QString>

#include <functional>

class QEvent;
class QWidget;

namespace vorlen {

// Answers a tool-tip request over a custom-painted view, whose parts have no
// widgets of their own to carry a tip: `textAt` names the part under a point
// (in the widget's own pixels; compare in design units), and an empty text
// hides any tip shown. True when `event` was the request, which is then
// handled; views call it first from their event().
bool answerToolTip(QWidget& widget, QEvent* event, const std::function<QString(QPoint widgetPoint)>& textAt);

} // namespace vorlen
