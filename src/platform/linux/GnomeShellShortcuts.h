#pragma once

#include "platform/GlobalShortcuts.h"
#include "platform/linux/GnomeShellBridge.h"

#include <QHash>

#include <memory>

namespace vorlen {

// The shortcuts under GNOME Shell: each recorded combination becomes a
// keybinding of the program's extension (kept in the settings schema it
// ships), and the extension reports the key's press. Bindings are handed
// over again whenever the extension (re)appears.
class GnomeShellShortcuts final : public GlobalShortcuts {
    Q_OBJECT
public:
    GnomeShellShortcuts(DefaultsStore& defaults, std::shared_ptr<GnomeShellBridge> bridge, QObject* parent = nullptr);
    ~GnomeShellShortcuts() override;

protected:
    Expected<void> grab(const QString& name, QKeyCombination combination) override;
    void ungrab(const QString& name) override;

private:
    std::shared_ptr<GnomeShellBridge> m_bridge;
    QHash<QString, QString> m_accelerators;
};

} // namespace vorlen
