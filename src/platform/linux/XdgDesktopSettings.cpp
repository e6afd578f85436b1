/*
 * Collects theme, colour scheme and animation settings from the portal over D-Bus, from GSettings,
 * from settings.ini and from the environment. The constructor reads the ini file at once and only
 * starts the slower questions; their answers arrive through the event loop and land in m_portal or
 * m_gsettingsGtkTheme. No merged result is kept: the getters work out their answer from these
 * fields when called. m_pendingQueries goes up with each question and down when it ends, which is
 * what queriesFinished relies on.
 */
#include "platform/linux/XdgDesktopSettings.h"

#include "platform/Log.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace vorlen {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");

constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
constexpr const char* gnomeInterfaceNamespace = "org.gnome.desktop.interface";

struct PortalKey {
    const char* nameSpace;
    const char* key;
};
// The settings asked for at the start, and also the filter for change signals: a pair missing here
// is neither asked for nor stored.
constexpr PortalKey portalKeys[] = {
    { appearanceNamespace, "color-scheme" },
    { gnomeInterfaceNamespace, "enable-animations" },
    { gnomeInterfaceNamespace, "gtk-theme" },
};

// The line feed keeps pairs apart that would otherwise join to the same text, such as "a" with
// "bc" and "ab" with "c".
QString keyOf(const QString& nameSpace, const QString& key) { return nameSpace + QLatin1Char('\n') + key; }

// Read wraps the value in one variant more than ReadOne; signals carry one.
QVariant unwrapped(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// Ini values arrive as text: "1", "True" and " true " count as true, while "yes" or a missing key
// counts as false.
bool isTrue(const QVariant& value)
{
    const QString text = value.toString().trimmed().toLower();
    return text == QStringLiteral("1") || text == QStringLiteral("true");
}

} // namespace

QString XdgDesktopSettingsSources::defaultConfigHome()
{
    // An unset or relative XDG_CONFIG_HOME falls back to ~/.config.
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    return QDir::isAbsolutePath(configured) ? configured : QDir::home().filePath(QStringLiteral(".config"));
}

QString XdgDesktopSettingsSources::readGSettingsGtkTheme()
{
    // GSettings aborts the program on a schema it does not know: look first.
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    if (!schemas)
        return {};
    GSettingsSchema* schema = g_settings_schema_source_lookup(schemas, gnomeInterfaceNamespace, TRUE);
    if (!schema)
        return {};
    // Reading a key that the schema lacks aborts the program as well, so the key is checked before
    // any GSettings object is made.
    const bool hasKey = g_settings_schema_has_key(schema, "gtk-theme");
    g_settings_schema_unref(schema);
    if (!hasKey)
        return {};
    GSettings* settings = g_settings_new(gnomeInterfaceNamespace);
    gchar* value = g_settings_get_string(settings, "gtk-theme");
    const QString theme = QString::fromUtf8(value);
    g_free(value);
    g_object_unref(settings);
    return theme;
}

XdgDesktopSettings::XdgDesktopSettings(XdgDesktopSettingsSources sources, QObject* parent)
    : DesktopSettings(parent)
    , m_sources(std::move(sources))
{
    // Started before the bus check below, so GSettings is asked even where there is no session
    // bus. Its answer is handled from the event loop, after the constructor has filled the ini
    // fields.
    readGSettings();
    // GTK 4 reads its own file first, as this does.
    for (const QString& version : { QStringLiteral("gtk-4.0"), QStringLiteral("gtk-3.0") }) {
        // The first file that exists is the only one used: with a gtk-4.0 file that names no
        // theme, the name stays empty even if the gtk-3.0 file has one.
        const QString path = QDir(m_sources.configHome).filePath(version + QStringLiteral("/settings.ini"));
        if (!QFileInfo::exists(path))
            continue;
        QSettings ini(path, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Settings"));
        m_iniGtkTheme = ini.value(QStringLiteral("gtk-theme-name")).toString().trimmed();
        m_iniPrefersDark = isTrue(ini.value(QStringLiteral("gtk-application-prefer-dark-theme")));
        break;
    }

    if (!m_sources.bus.isConnected())
        return;
    // QtDBus finds the slot's argument types by name; Qt registers this one
    // only on first use.
    qRegisterMetaType<QDBusVariant>();
    // Matched by path and interface alone, which only the portal uses: naming
    // its service makes QtDBus ask the bus who owns it, a wait of some
    // milliseconds on the program's start.
    if (!m_sources.bus.connect(QString(), portalPath, portalInterface, QStringLiteral("SettingChanged"), this,
            SLOT(portalSettingChanged(QString,QString,QDBusVariant))))
        qCWarning(lcPlatform) << "Cannot follow the settings portal's changes:" << m_sources.bus.lastError().message();
    // Asked after the signal is connected, so a change made while the answers are under way is not
    // missed.
    for (const PortalKey& key : portalKeys)
        ask(QString::fromLatin1(key.nameSpace), QString::fromLatin1(key.key), QStringLiteral("ReadOne"));
}

void XdgDesktopSettings::readGSettings()
{
    // An empty function switches this source off, and nothing is counted as pending.
    if (!m_sources.gsettingsGtkTheme)
        return;
    ++m_pendingQueries;
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        watcher->deleteLater();
        --m_pendingQueries;
        // Compares the name in effect, not the raw GSettings value: while GTK_THEME or the portal
        // supplies the name, this answer changes nothing and `changed` stays quiet.
        const QString before = gtkThemeName();
        m_gsettingsGtkTheme = watcher->result();
        if (gtkThemeName() != before)
            emit changed();
    });
    // Set after the connection above, so that even a run that ends at once is reported.
    watcher->setFuture(QtConcurrent::run(m_sources.gsettingsGtkTheme));
}

void XdgDesktopSettings::ask(const QString& nameSpace, const QString& key, const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, method);
    call << nameSpace << key;
    ++m_pendingQueries;
    auto* watcher
        = new QDBusPendingCallWatcher(m_sources.bus.asyncCall(call, m_sources.portalTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, nameSpace, key, method](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Lowered before store can emit `changed`, so a listener that checks queriesFinished
        // already sees this question as done.
        --m_pendingQueries;
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            store(nameSpace, key, unwrapped(reply.arguments().constFirst()));
            return;
        }
        // Portals before version 2 only know Read.
        if (method == QStringLiteral("ReadOne") && reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) {
            // Raises the count again within the same handler, so queriesFinished does not turn
            // true between the two attempts. The retry happens once at most, since the method is
            // then "Read".
            ask(nameSpace, key, QStringLiteral("Read"));
            return;
        }
        qCDebug(lcPlatform) << "Settings portal has no" << nameSpace << key << reply.errorName();
    });
}

void XdgDesktopSettings::portalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    for (const PortalKey& known : portalKeys)
        if (nameSpace == QLatin1String(known.nameSpace) && key == QLatin1String(known.key))
            store(nameSpace, key, unwrapped(value.variant()));
}

void XdgDesktopSettings::store(const QString& nameSpace, const QString& key, const QVariant& value)
{
    // A new key starts as an invalid QVariant, so its first valid value counts as a change, and an
    // answer that repeats what a signal already brought does not. The comparison is per key:
    // `changed` can fire for a theme name that GTK_THEME overrides.
    QVariant& slot = m_portal[keyOf(nameSpace, key)];
    if (slot == value)
        return;
    slot = value;
    emit changed();
}

QVariant XdgDesktopSettings::portalValue(const char* nameSpace, const char* key) const
{
    return m_portal.value(keyOf(QString::fromLatin1(nameSpace), QString::fromLatin1(key)));
}

std::optional<uint> XdgDesktopSettings::colorSchemePreference() const
{
    // Without an answer the value is invalid and toUInt fails, which keeps "unknown" apart from a
    // real answer of 0.
    const QVariant value = portalValue(appearanceNamespace, "color-scheme");
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

// The first source with a non-blank name wins: GTK_THEME, then the portal, then GSettings, then
// settings.ini. The result can therefore change as answers arrive.
QString XdgDesktopSettings::gtkThemeName() const
{
    if (!m_sources.gtkThemeEnvironment.trimmed().isEmpty())
        return m_sources.gtkThemeEnvironment.trimmed();
    const QString portalTheme = portalValue(gnomeInterfaceNamespace, "gtk-theme").toString().trimmed();
    if (!portalTheme.isEmpty())
        return portalTheme;
    if (!m_gsettingsGtkTheme.trimmed().isEmpty())
        return m_gsettingsGtkTheme.trimmed();
    return m_iniGtkTheme;
}

// Comes from settings.ini alone, which is read once in the constructor; later edits to the file do
// not show.
bool XdgDesktopSettings::gtkPrefersDarkTheme() const { return m_iniPrefersDark; }

std::optional<bool> XdgDesktopSettings::animationsEnabled() const
{
    const QVariant value = portalValue(gnomeInterfaceNamespace, "enable-animations");
    // toBool on a missing value would give false and look like animations switched off, so
    // anything but a real bool counts as unknown.
    if (value.userType() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

} // namespace vorlen
