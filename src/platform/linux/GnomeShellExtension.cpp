/*
 * Installs the bundled shell extension for the user, reports how far that installation has come,
 * and keeps the indicator's menu. Installing copies files from the program's resources, adds the
 * extension to the shell's enabled list in GSettings and then asks the running shell to turn it
 * on. status() checks the same places and probes the extension through the bridge. The last menu
 * is stored here, so it can be sent whenever the extension appears, and chosen ids are matched
 * against that stored copy.
 */
#include "platform/linux/GnomeShellExtension.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace vorlen {

namespace {

const char* const shellSchema = "org.gnome.shell";
const char* const enabledKey = "enabled-extensions";

// The shell's settings, or none where its schema is not installed (GSettings
// would abort the program on a missing schema).
GSettings* shellSettings()
{
    // The lookup only tests that the schema exists, so its reference is released before
    // g_settings_new() finds the schema by itself. The caller owns the returned object and must
    // unref it.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, shellSchema, TRUE) : nullptr;
    if (!schema)
        return nullptr;
    g_settings_schema_unref(schema);
    return g_settings_new(shellSchema);
}

// An empty result can mean either that no extension is enabled or that the schema is absent;
// installAndEnable() tells these apart by calling shellSettings() itself.
QStringList enabledExtensions()
{
    GSettings* settings = shellSettings();
    if (!settings)
        return {};
    QStringList list;
    gchar** values = g_settings_get_strv(settings, enabledKey);
    for (gchar** value = values; value && *value; ++value)
        list.append(QString::fromUtf8(*value));
    g_strfreev(values);
    g_object_unref(settings);
    return list;
}

// A file that cannot be opened reads as empty, so in status() a missing installed file differs
// from any bundled file that has content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

GnomeShellExtension::GnomeShellExtension(std::shared_ptr<GnomeShellBridge> bridge, QString extensionsFolder, int shellMajorVersion)
    : m_bridge(std::move(bridge))
    , m_extensionsFolder(std::move(extensionsFolder))
    , m_shellMajorVersion(shellMajorVersion)
{
    // A null bridge is allowed: installing still works, while status() reports no answer and
    // showMenu() only stores the menu.
    if (!m_bridge)
        return;
    connect(m_bridge.get(), &GnomeShellBridge::extensionAppeared, this, [this] {
        // An empty state means showMenu() has not run yet, so there is nothing to send.
        if (!m_menuState.isEmpty())
            m_bridge->setIndicator(m_menuState, m_menu);
    });
    connect(m_bridge.get(), &GnomeShellBridge::menuItemActivated, this, [this](const QString& id) {
        bool number = false;
        const int index = id.toInt(&number);
        // The id comes from outside and may belong to an earlier, longer menu. It must be a number
        // within the current list, and the line there must have been sent with an id, so disabled
        // lines and separators are refused.
        if (number && index >= 0 && index < m_menu.size() && !m_menu.at(index).first.isEmpty() && m_menuChosen)
            m_menuChosen(index);
    });
}

void GnomeShellExtension::showMenu(bool paused, const QList<MenuLine>& lines, std::function<void(int)> chosen)
{
    m_menuState = paused ? QStringLiteral("paused") : QStringLiteral("active");
    m_menu.clear();
    // The extension shows a line with no id as one that cannot be chosen.
    for (qsizetype index = 0; index < lines.size(); ++index)
        m_menu.append({ lines.at(index).enabled && !lines.at(index).title.isEmpty() ? QString::number(index) : QString(),
            lines.at(index).title.left(120) });
    m_menuChosen = std::move(chosen);
    // While the extension is silent the menu is only kept; the extensionAppeared handler sends it
    // later.
    if (m_bridge && m_bridge->isAnswering())
        m_bridge->setIndicator(m_menuState, m_menu);
}

QString GnomeShellExtension::userExtensionsFolder()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/gnome-shell/extensions");
}

// Blocks for up to two seconds. Failure and a version that does not start with a number both give
// 0, for which resourceFolder() picks the older form.
int GnomeShellExtension::runningShellMajorVersion()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({ QStringLiteral("org.gnome.Shell"), QStringLiteral("ShellVersion") });
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    // Properties.Get wraps its value in a variant, hence the double unwrapping; "43.9" is then cut
    // at the first dot and gives 43.
    const QString version = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
    return version.section(u'.', 0, 0).toInt();
}

QString GnomeShellExtension::resourceFolder() const
{
    // GNOME 45 loads extensions as ES modules, earlier versions as scripts.
    return m_shellMajorVersion >= 45 ? QStringLiteral(":/gnome-shell/45") : QStringLiteral(":/gnome-shell/43");
}

QString GnomeShellExtension::installedFolder() const
{
    return m_extensionsFolder + u'/' + QLatin1String(kUuid);
}

ShellExtension::Status GnomeShellExtension::status()
{
    Status status;
    const QString installed = installedFolder();
    status.installed = QFile::exists(installed + QStringLiteral("/metadata.json"));
    if (status.installed) {
        QDirIterator files(resourceFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            // Cutting the resource prefix leaves the relative path:
            // ":/gnome-shell/45/metadata.json" becomes "/metadata.json" under the installed
            // folder. Only bundled files are compared, so extra files there go unnoticed.
            if (readAll(file) != readAll(installed + file.mid(resourceFolder().size()))) {
                status.outdated = true;
                break;
            }
        }
    }
    status.enabled = enabledExtensions().contains(QLatin1String(kUuid));
    // Waits up to a second, and if the extension has just come back the stored menu is sent to it
    // as a side effect.
    status.answering = m_bridge && m_bridge->askIfAnswering(1000);
    return status;
}

// Files come first and the enabled list after, so a failed copy returns before the extension is
// enabled. Files already written then stay in place, and a later run overwrites them.
Expected<void> GnomeShellExtension::installAndEnable()
{
    const QString target = installedFolder();
    QDirIterator files(resourceFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString destination = target + file.mid(resourceFolder().size());
        if (!QDir().mkpath(QFileInfo(destination).absolutePath()))
            return makeError(QStringLiteral("ShellExtensionError"), QStringLiteral("install"),
                QStringLiteral("Cannot make the folder %1.").arg(QFileInfo(destination).absolutePath()));
        // QSaveFile replaces the destination only on commit(), so a failed write leaves the
        // earlier file whole.
        QSaveFile out(destination);
        if (!out.open(QIODevice::WriteOnly) || out.write(readAll(file)) < 0 || !out.commit())
            return makeError(QStringLiteral("ShellExtensionError"), QStringLiteral("install"),
                QStringLiteral("Cannot write %1.").arg(destination));
    }
    GSettings* settings = shellSettings();
    if (!settings)
        return makeError(QStringLiteral("ShellExtensionError"), QStringLiteral("enable"),
            QStringLiteral("GNOME Shell's settings are not installed."));
    QStringList enabled = enabledExtensions();
    // The user's other extensions are kept, and a repeated install adds no second entry.
    if (!enabled.contains(QLatin1String(kUuid))) {
        enabled.append(QLatin1String(kUuid));
        // `values` holds bare pointers into these byte arrays, so they must live until the setting
        // has been written.
        QList<QByteArray> utf8;
        std::vector<const gchar*> values;
        for (const QString& uuid : enabled)
            utf8.append(uuid.toUtf8());
        for (const QByteArray& uuid : utf8)
            values.push_back(uuid.constData());
        // GLib finds the end of the array by this null.
        values.push_back(nullptr);
        g_settings_set_strv(settings, enabledKey, values.data());
    }
    // GSettings writes are queued, so this waits until the new list has been handed over before
    // the shell is asked to act.
    g_settings_sync();
    g_object_unref(settings);
    // A shell that already knows the extension (an update) turns it on at
    // once; a new one it finds at the next login.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("EnableExtension"));
    call.setArguments({ QLatin1String(kUuid) });
    // The reply is not awaited, so success here does not mean the extension is running; status()
    // tells that.
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
    qCInfo(lcPlatform) << "GNOME Shell: installed Vorlen's extension in" << target;
    return {};
}

} // namespace vorlen
