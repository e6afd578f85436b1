#pragma once

#include "platform/LoginItem.h"

#include <QString>

namespace vorlen {

// The login item as an XDG autostart entry: <autostart folder>/<id>.desktop.
// The entry counts as enabled while it exists, names this program and is
// not hidden; registering (re)writes it atomically, unregistering removes it.
class XdgAutostartLoginItem final : public LoginItem {
public:
    // `executable` defaults to this process's program file.
    explicit XdgAutostartLoginItem(QString id = QStringLiteral("vorlen"), QString executable = {},
        QString displayName = QStringLiteral("Vorlen"));

    QString entryPath() const;

    LoginItemStatus status() const override;
    Expected<void> registerItem() override;
    Expected<void> unregisterItem() override;

    // The Exec value for a program path: quoted and escaped so that any path
    // runs as itself, with no word splitting or field codes. Nothing for a
    // path that an Exec line cannot hold (control characters).
    static std::optional<QString> execValue(const QString& executable);

private:
    QString executablePath() const;

    QString m_id;
    QString m_executable;
    QString m_displayName;
};

} // namespace vorlen
