/*
 * Finds a module's file and loads it on the first resolve(); later calls reuse that outcome,
 * whether it was success or failure.
 */
#include "platform/LateLibrary.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vorlen {

LateLibrary::LateLibrary(QString name)
    : m_name(std::move(name))
{
}

void LateLibrary::load()
{
    QStringList folders;
    // applicationDirPath() needs an application object; before one exists, the program's folder
    // comes from /proc.
    if (QCoreApplication::instance())
        folders.append(QCoreApplication::applicationDirPath());
    else
        folders.append(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
#ifdef VORLEN_MODULE_DIR
    folders.append(QStringLiteral(VORLEN_MODULE_DIR));
#endif
    const QString fileName = m_name + QStringLiteral(".so");
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(fileName);
        if (!QFileInfo::exists(path))
            continue;
        // The first file that exists decides: if it fails to load, the remaining folders are not
        // tried.
        m_library.setFileName(path);
        if (m_library.load()) {
            m_available = true;
            return;
        }
        qCWarning(lcPlatform) << "Cannot load" << path << m_library.errorString();
        return;
    }
    qCWarning(lcPlatform) << "The module" << fileName << "is missing; looked in" << folders;
}

QFunctionPointer LateLibrary::resolve(const char* symbol)
{
    // Threads arriving during the load wait here, so m_available is settled before it is read.
    std::call_once(m_loaded, [this] { load(); });
    if (!m_available)
        return nullptr;
    return m_library.resolve(symbol);
}

} // namespace vorlen
