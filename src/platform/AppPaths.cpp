#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace vorlen {

namespace {

QString& rootOverride()
{
    static QString value = qEnvironmentVariable("VORLEN_HOME");
    return value;
}

QString standard(QStandardPaths::StandardLocation location, const QString& underRoot)
{
    if (!rootOverride().isEmpty())
        return QDir(rootOverride()).filePath(underRoot);
    return QStandardPaths::writableLocation(location);
}

} // namespace

QString AppPaths::applicationSupport()
{
    return standard(QStandardPaths::GenericDataLocation, QStringLiteral("data"));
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

QString AppPaths::processTemporaryDirectory()
{
    // Removed with the process; private to this user (QTemporaryDir makes it 0700).
    static std::unique_ptr<QTemporaryDir> directory;
    if (!directory || !directory->isValid())
        directory = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("vorlen-XXXXXX")));
    return directory->path();
}

void AppPaths::setRoot(const QString& root)
{
    rootOverride() = root;
}

void AppPaths::clearRoot()
{
    rootOverride().clear();
}

QString AppPaths::root()
{
    return rootOverride();
}

} // namespace vorlen
