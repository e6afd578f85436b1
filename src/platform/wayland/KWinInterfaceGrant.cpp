/*
 * Puts a desktop entry in place that names this executable and the KWin interfaces it wants, then
 * connects to the compositor. The order matters, because KWin looks the entry up when a client
 * connects: the text is built from the executable's path, compared with what is on disk, written
 * only if it differs, and only then is the connection opened. A failure to write is logged and the
 * connection is made all the same, without counting on the grant.
 */
#include "platform/wayland/KWinInterfaceGrant.h"

#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/wayland/WaylandConnection.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vorlen {

namespace {

const QString entryFileName = QStringLiteral("vorlen-kwin-interfaces.desktop");

// An Exec argument in double quotes: the characters the desktop entry's
// quoting reserves are escaped, then the backslashes again for the value's
// own escapes, and `%` doubled so it is no field code.
QString quotedExecArgument(const QString& path)
{
    // Only ASCII letters, digits and the few marks listed here go without quotes; a space or an
    // accented letter is enough to have the whole path quoted.
    bool plain = !path.isEmpty();
    for (const QChar c : path) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !QStringLiteral("/._+-").contains(c))
            plain = false;
    }
    if (plain)
        return path;
    QString inner;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            inner += u'\\';
        inner += c;
    }
    QString value = u'"' + inner + u'"';
    // This has to follow the quoting step, so that its backslashes are doubled too: `/opt/a$b`
    // becomes `"/opt/a\$b"` and then `"/opt/a\\$b"`. A backslash in the path ends up as four.
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'%', QStringLiteral("%%"));
    return value;
}

} // namespace

bool KWinInterfaceGrant::isKdeSession(const QProcessEnvironment& environment)
{
    // The variable is a list separated by colons, and one whole item has to match, in either case.
    return environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':').contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
}

QString KWinInterfaceGrant::entryPath()
{
    return QDir(AppPaths::sharedDataDirectory()).filePath(QStringLiteral("applications/") + entryFileName);
}

std::optional<QByteArray> KWinInterfaceGrant::entryText(const QString& executable)
{
    if (executable.isEmpty() || !executable.startsWith(u'/'))
        return std::nullopt;
    // A line break in the path would end the Exec line and let the rest be read as further keys of
    // the entry.
    for (const QChar c : executable) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return std::nullopt;
    }
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Vorlen\n"
                             "Comment=Lets KWin grant Vorlen what it needs to paste and to name the app a copy came from\n"
                             "Exec=")
        + quotedExecArgument(executable).toUtf8()
        + QByteArrayLiteral("\n"
                            "NoDisplay=true\n"
                            "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\n");
}

// False means the file already held exactly this text, which is a success too; callers have to
// tell it apart from an error.
Expected<bool> KWinInterfaceGrant::ensure(const QString& executable)
{
    const std::optional<QByteArray> text = entryText(executable);
    if (!text)
        return makeError(QStringLiteral("FileSystem"), QStringLiteral("unsafePath"),
            QStringLiteral("Vorlen's path %1 cannot be named in a desktop entry.").arg(executable));
    const QString path = entryPath();
    {
        QFile current(path);
        if (current.open(QIODevice::ReadOnly) && current.readAll() == *text)
            return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return makeError(QStringLiteral("FileSystem"), QStringLiteral("createFolder"),
            QStringLiteral("Vorlen could not create the folder of %1.").arg(path));
    // QSaveFile writes to a temporary file and replaces the entry only at commit(), so a failed
    // write leaves the old entry whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*text) != text->size() || !file.commit())
        return makeError(QStringLiteral("FileSystem"), QStringLiteral("writeFailed"),
            QStringLiteral("Vorlen could not write %1: %2").arg(path, file.errorString()));
    return true;
}

std::shared_ptr<WaylandConnection> KWinInterfaceGrant::connectWithGrant(const QString& socket)
{
    if (!isKdeSession(QProcessEnvironment::systemEnvironment()))
        return WaylandConnection::open(socket);
    const Expected<bool> written = ensure(QCoreApplication::applicationFilePath());
    if (!written)
        qCWarning(lcPlatform).noquote() << "KWin will not grant auto-paste:" << written.error().message;
    std::shared_ptr<WaylandConnection> connection = WaylandConnection::open(socket);
    // Only an entry written in this very call is worth a second try; with an unchanged one the
    // answer would be no different. If the second connection fails, the first is kept.
    if (connection && written && *written && !connection->offers("org_kde_kwin_fake_input")) {
        qCInfo(lcPlatform) << "KWin did not read Vorlen's new desktop entry yet; connecting again";
        if (std::shared_ptr<WaylandConnection> again = WaylandConnection::open(socket))
            connection = std::move(again);
    }
    return connection;
}

} // namespace vorlen
