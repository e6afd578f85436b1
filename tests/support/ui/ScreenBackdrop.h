#pragma once

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace vorlen::test {

// One plain colour over the whole screen, under every other window, so that
// what lies beneath a window's see-through parts is never the black of a
// corner a compositor-less server failed to cut.
class ScreenBackdrop final : public QWidget {
public:
    static inline const QColor color { 40, 170, 90 };

    ScreenBackdrop()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, color);
        setPalette(palette);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

    // Shows it and waits until the server does.
    bool showAndWait()
    {
        show();
        return QTest::qWaitForWindowExposed(this, 20000);
    }
};

} // namespace vorlen::test
