/*
 * Keeps one accelerator text per shortcut name in m_accelerators and mirrors it to the shell
 * through the bridge. A reported press goes to keyReleased() only while its name is in that map,
 * and the map is what gets sent again when the extension appears.
 */
#include "platform/linux/GnomeShellShortcuts.h"

namespace vorlen {

GnomeShellShortcuts::GnomeShellShortcuts(DefaultsStore& defaults, std::shared_ptr<GnomeShellBridge> bridge, QObject* parent)
    : GlobalShortcuts(defaults, parent)
    , m_bridge(std::move(bridge))
{
    connect(m_bridge.get(), &GnomeShellBridge::shortcutPressed, this, [this](const QString& name) {
        if (m_accelerators.contains(name))
            keyReleased(name);
    });
    connect(m_bridge.get(), &GnomeShellBridge::extensionAppeared, this, [this] {
        for (auto it = m_accelerators.cbegin(); it != m_accelerators.cend(); ++it)
            m_bridge->setShortcut(it.key(), it.value());
    });
}

GnomeShellShortcuts::~GnomeShellShortcuts()
{
    // The keybindings stay with the shell: a press while the program is not
    // running does nothing, and the next start hands them over again.
    m_accelerators.clear();
    // With the map already empty, ungrab() finds no name to remove and sends the shell no empty
    // accelerator.
    ungrabAll();
}

Expected<void> GnomeShellShortcuts::grab(const QString& name, QKeyCombination combination)
{
    const QString accelerator = gnomeAccelerator(combination);
    if (accelerator.isEmpty())
        return makeError(QStringLiteral("GlobalShortcutError"), QStringLiteral("unsupportedKey"),
            QStringLiteral("GNOME has no name for this key; choose another."));
    // A refused key returns before this, so the name's earlier accelerator stays in the map.
    m_accelerators.insert(name, accelerator);
    m_bridge->setShortcut(name, accelerator);
    return {};
}

void GnomeShellShortcuts::ungrab(const QString& name)
{
    if (m_accelerators.remove(name))
        m_bridge->setShortcut(name, {});
}

} // namespace vorlen
