/*
 * Works out the program's folders, on each call, from one shared root override or, while that is
 * empty, from the platform's standard locations. The path getters only compute a string, except
 * the one for the runtime folder, which also creates it and narrows its permissions. Preparing the
 * support folder creates it and then renames an older database and payload folder into it from the
 * shared data folder, skipping either when it is absent or its new name is taken.
 */
#include "platform/AppPaths.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>


namespace vorlen {

namespace {

QString& rootOverride()
{
    // The environment is read once, at the first call; afterwards setRoot and clearRoot change
    // this same string, and an empty value means the standard locations apply.
    static QString value = qEnvironmentVariable("VORLEN_HOME");
    return value;
}

QString standard(QStandardPaths::StandardLocation location, const QString& underRoot)
{
    // With a root of /tmp/a, the shared data folder becomes /tmp/a/data and the support folder
    // /tmp/a/data/Vorlen.
    if (!rootOverride().isEmpty())
        return QDir(rootOverride()).filePath(underRoot);
    return QStandardPaths::writableLocation(location);
}

const QString databaseFileName = QStringLiteral("default.store");
const QString vaultFolderName = QStringLiteral("Tamrix");


std::unexpected<Error> moveError(const QString& from, const QString& to)
{
    return makeError(QStringLiteral("FileSystem"), QStringLiteral("moveFailed"),
        QStringLiteral("Vorlen could not move %1 to %2; it is left where it was. Check that both folders are writable.").arg(from, to));
}

// The database and the journal files SQLite keeps beside it: they belong
// together, a database without its write-ahead log loses its last commits.
Expected<void> moveDatabase(const QDir& from, const QDir& to)
{
    const QString oldPath = from.filePath(databaseFileName);
    const QString newPath = to.filePath(databaseFileName);
    if (!QFileInfo::exists(oldPath))
        return {};
    if (QFileInfo::exists(newPath)) {
        qCWarning(lcPlatform).noquote() << "A database is at" << newPath << "already; the older one at" << oldPath
                                        << "is left where it is";
        return {};
    }
    QList<std::pair<QString, QString>> moved;
    for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") }) {
        const QString source = oldPath + suffix;
        const QString target = newPath + suffix;
        if (!QFileInfo::exists(source))
            continue;
        if (!QFile::rename(source, target)) {
            // Renames what this call has already moved back to its old names: if -shm fails, the
            // database and its -wal return.
            for (const auto& [back, forth] : moved)
                QFile::rename(forth, back);
            return moveError(source, target);
        }
        QFile::setPermissions(target, ownerOnlyFile);
        moved.append({ source, target });
    }
    qCInfo(lcPlatform).noquote() << "Moved the database from" << oldPath << "to" << newPath;
    return {};
}

Expected<void> moveVaultFolder(const QDir& from, const QDir& to)
{
    const QString oldPath = from.filePath(vaultFolderName);
    const QString newPath = to.filePath(vaultFolderName);
    // Anything at the new path, even a plain file, ends the move silently and leaves the old
    // folder where it is.
    if (!QFileInfo(oldPath).isDir() || QFileInfo::exists(newPath))
        return {};
    if (!QDir().rename(oldPath, newPath))
        return moveError(oldPath, newPath);
    qCInfo(lcPlatform).noquote() << "Moved the payload folder from" << oldPath << "to" << newPath;
    return {};
}

} // namespace

QString AppPaths::applicationSupport()
{
    return QDir(sharedDataDirectory()).filePath(QStringLiteral("Vorlen"));
}

QString AppPaths::mainDatabasePath()
{
    return QDir(applicationSupport()).filePath(databaseFileName);
}

QString AppPaths::vaultDirectory()
{
    return QDir(applicationSupport()).filePath(vaultFolderName);
}

QString AppPaths::sharedDataDirectory()
{
    return standard(QStandardPaths::GenericDataLocation, QStringLiteral("data"));
}

Expected<void> AppPaths::prepareApplicationSupport()
{
    const QString support = applicationSupport();
    // An empty shared folder has to be caught here, because QDir takes an empty path as the
    // working directory and the support path would become relative to it.
    if (sharedDataDirectory().isEmpty() || !QDir().mkpath(support))
        return makeError(QStringLiteral("FileSystem"), QStringLiteral("createFolder"),
            QStringLiteral("Vorlen could not create its data folder %1.").arg(support));
    // Titles and subtitles of every clip are in the database in the clear.
    QFile::setPermissions(support, ownerOnlyFolder);
    const QDir shared(sharedDataDirectory());
    const QDir own(support);
    VORLEN_TRY(moveDatabase(shared, own));
    VORLEN_TRY(moveVaultFolder(shared, own));
    return {};
}

QString AppPaths::configDirectory()
{
    return QDir(standard(QStandardPaths::GenericConfigLocation, QStringLiteral("config"))).filePath(QStringLiteral("Vorlen"));
}

QString AppPaths::autostartDirectory()
{
    return QDir(standard(QStandardPaths::GenericConfigLocation, QStringLiteral("config"))).filePath(QStringLiteral("autostart"));
}

QString AppPaths::cacheDirectory()
{
    return QDir(standard(QStandardPaths::GenericCacheLocation, QStringLiteral("cache"))).filePath(QStringLiteral("Vorlen"));
}

QString AppPaths::runtimeDirectory()
{
    const QString path = rootOverride().isEmpty()
        ? QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(QStringLiteral("Vorlen"))
        : QDir(rootOverride()).filePath(QStringLiteral("runtime"));
    // Each call makes the folder again if it has gone, and a caller sees failure only as an empty
    // string.
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) {
        qCWarning(lcPlatform).noquote() << "The runtime folder" << path << "cannot be made";
        return QString();
    }
    QFile::setPermissions(path, ownerOnlyFolder);
    return path;
}

void AppPaths::setRoot(const QString& root)
{
    // Paths are built on each call, so the new root applies from the next one; strings handed out
    // earlier keep the old root.
    rootOverride() = root;
}

void AppPaths::clearRoot()
{
    // This also drops a root taken from VORLEN_HOME, which is not read again in this process.
    rootOverride().clear();
}

QString AppPaths::root()
{
    return rootOverride();
}

} // namespace vorlen
