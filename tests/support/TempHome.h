#pragma once

#include "platform/AppPaths.h"

#include <QTemporaryDir>

namespace vorlen::test {

// Points every AppPaths location into a fresh temporary folder for the
// lifetime of the object, so tests never touch the user's files.
class TempHome final {
public:
    TempHome() { AppPaths::setRoot(m_dir.path()); }
    ~TempHome() { AppPaths::setRoot(m_previous); }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QString m_previous = AppPaths::root();
    QTemporaryDir m_dir;
};

} // namespace vorlen::test
