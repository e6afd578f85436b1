#pragma once

#include "platform/DesktopSettings.h"

#include <QDBusConnection>
#include <QHash>
#include <QVariant>

#include <functional>

class QDBusVariant;

namespace vorlen {

// Where the desktop's settings are read from; the defaults are the real ones.
struct XdgDesktopSettingsSources {
    // The bus the settings portal answers on.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // GTK_THEME: overrides every other theme setting for GTK programs.
    QString gtkThemeEnvironment = qEnvironmentVariable("GTK_THEME");
    // $XDG_CONFIG_HOME, holding gtk-4.0/settings.ini and gtk-3.0/settings.ini.
    QString configHome = defaultConfigHome();
    // org.gnome.desktop.interface gtk-theme through GSettings; empty when the
    // schema is not installed. Called on a worker thread.
    std::function<QString()> gsettingsGtkTheme = readGSettingsGtkTheme;
    int portalTimeoutMs = 5000;

    static QString defaultConfigHome();
    static QString readGSettingsGtkTheme();
};

// The desktop's settings on Linux. The XDG desktop portal (the
// org.freedesktop.portal.Settings interface) gives the colour scheme, the
// animation switch and, on GNOME, the GTK theme name, and announces their
// changes; GTK_THEME, GSettings and GTK's settings.ini name the theme where
// the portal does not. The portal is asked without blocking: until it
// answers (or when there is none) the values are what the other sources say,
// and `changed` fires when its answers arrive. GSettings is read the same
// way, on a worker: its first use loads GIO's modules and the dconf backend,
// which cost the start some 10 ms.
class XdgDesktopSettings final : public DesktopSettings {
    Q_OBJECT
public:
    explicit XdgDesktopSettings(XdgDesktopSettingsSources sources = {}, QObject* parent = nullptr);

    std::optional<uint> colorSchemePreference() const override;
    QString gtkThemeName() const override;
    bool gtkPrefersDarkTheme() const override;
    std::optional<bool> animationsEnabled() const override;

    // True once every first question to the portal and GSettings has an answer or failed.
    bool queriesFinished() const { return m_pendingQueries == 0; }

private slots:
    void portalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void ask(const QString& nameSpace, const QString& key, const QString& method);
    void readGSettings();
    void store(const QString& nameSpace, const QString& key, const QVariant& value);
    QVariant portalValue(const char* nameSpace, const char* key) const;

    XdgDesktopSettingsSources m_sources;
    QHash<QString, QVariant> m_portal;
    QString m_gsettingsGtkTheme;
    QString m_iniGtkTheme;
    bool m_iniPrefersDark = false;
    int m_pendingQueries = 0;
};

} // namespace vorlen
