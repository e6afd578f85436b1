#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace vorlen {

// What the desktop says about its look and its animations. Each value is
// absent (or empty) when the desktop does not say; `changed` follows every
// later change the desktop announces.
class DesktopSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopSettings() override = default;

    // org.freedesktop.appearance color-scheme: 0 no preference, 1 prefer dark,
    // 2 prefer light.
    virtual std::optional<uint> colorSchemePreference() const = 0;
    // The name of the GTK theme in use ("Adwaita-dark"; GTK_THEME may also
    // name a variant, as in "Adwaita:dark").
    virtual QString gtkThemeName() const = 0;
    // GTK's own switch to prefer the dark variant of any theme.
    virtual bool gtkPrefersDarkTheme() const = 0;
    // org.gnome.desktop.interface enable-animations.
    virtual std::optional<bool> animationsEnabled() const = 0;

signals:
    void changed();
};

} // namespace vorlen
