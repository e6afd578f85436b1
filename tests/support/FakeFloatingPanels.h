#pragma once

#include "platform/FloatingPanels.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace vorlen::test {

// The desktop's part in showing floating panels, as the test sets it: the
// screen it names and whether it holds the keyboard. leave() is the user
// taking the keyboard elsewhere.
class FakeFloatingPanels final : public FloatingPanels {
public:
    std::optional<QRect> screen;
    bool holdsKeyboard = true;
    // Every begin and end, in order ("begin <object name> <keyboard>", "end <object name>").
    QStringList calls;

    Showing beginShowing(QWidget& panel, Keyboard keyboard) override
    {
        calls.append(QStringLiteral("begin %1 %2").arg(panel.objectName()).arg(int(keyboard)));
        m_showing = &panel;
        return { screen, holdsKeyboard && keyboard != Keyboard::none };
    }
    void endShowing(QWidget& panel) override
    {
        calls.append(QStringLiteral("end %1").arg(panel.objectName()));
        if (m_showing == &panel)
            m_showing = nullptr;
    }

    bool isShowing(const QWidget* panel) const { return panel && m_showing == panel; }
    void leave()
    {
        if (m_showing)
            emit keyboardLeft(m_showing);
    }

private:
    QPointer<QWidget> m_showing;
};

} // namespace vorlen::test
