#pragma once

#include "settings/SettingsServices.h"

#include <QRect>
#include <QSizeF>
#include <QWidget>

#include <memory>

namespace vorlen {

class SettingsController;
class SettingsView;

// The settings window: 780 x 680 points where the screen has room, else as
// much as the screen holds (its pages and sidebar scroll), never smaller than
// the screen allows or larger than the design; named by the identifier the
// activation looks for, in the theme's colour scheme. It is made for each
// opening and deleted when it closes, so every opening starts on General and
// nothing of it (the trust poll) outlives it.
class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(SettingsServices services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    static constexpr QSizeF designSize { 780, 680 };
    // The least it shrinks to where the screen has room for that.
    static constexpr QSizeF minimumDesignSize { 560, 360 };
    // The least width the view is laid out at: narrower, its rows' titles
    // would wrap a few letters a line; a narrower window scrolls the view.
    static constexpr double leastViewDesignWidth = 680;

    SettingsController& controller() const { return *m_controller; }
    SettingsView& view() const { return *m_view; }
    // Applies the theme's (or the desktop's) colour scheme.
    void applyColorScheme();
    // Centres the window on the screen of geometry `screenGeometry`, sized
    // for it; a window already open there stays where the user left it.
    void placeOnScreen(const QRect& screenGeometry);

signals:
    // The first frame after showing was painted.
    void firstFramePainted();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToScreen();

    std::unique_ptr<SettingsController> m_controller;
    SettingsView* m_view = nullptr;
    bool m_awaitsFirstFrame = false;
};

} // namespace vorlen
