#pragma once

#include "platform/FloatingPanels.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace vorlen::test {

// A desktop that names the screen the user works on and holds the whole
// keyboard for every showing (as a compositor's layer surface does): the
// test sets the screen, and leave() is the user taking the keyboard elsewhere.
class FakeFloatingPanels final : public FloatingPanels {
public:
    std::optional<QRect> screen;
    // Every step of a showing, in order ("begin <object name> <keyboard>",
    // "shown <object name>", "end <object name>").
    QStringList calls;

    Showing beginShowing(QWidget& panel, const Request& request) override
    {
        calls.append(QStringLiteral("begin %1 %2").arg(panel.objectName()).arg(int(request.keyboard)));
        m_showing = &panel;
        m_keyboard = request.keyboard;
        return { screen, screen ? QRectF(*screen).center() : request.anchor.value_or(QPointF()) };
    }
    void panelShown(QWidget& panel) override
    {
        calls.append(QStringLiteral("shown %1").arg(panel.objectName()));
        if (holdsKeyboard(panel))
            emit keyboardCame(&panel);
    }
    void endShowing(QWidget& panel) override
    {
        calls.append(QStringLiteral("end %1").arg(panel.objectName()));
        if (m_showing == &panel)
            m_showing = nullptr;
    }
    bool holdsKeyboard(const QWidget& panel) const override
    {
        return isShowing(&panel) && m_keyboard != Keyboard::none;
    }

    bool isShowing(const QWidget* panel) const { return panel && m_showing == panel; }
    void leave()
    {
        if (m_showing)
            emit keyboardLeft(m_showing);
    }

private:
    QPointer<QWidget> m_showing;
    Keyboard m_keyboard = Keyboard::none;
};

} // namespace vorlen::test
