#pragma once

#include "platform/ShellExtension.h"
#include "platform/linux/GnomeShellBridge.h"

#include <memory>

namespace vorlen {

// Vorlen's GNOME Shell extension as a user's session has it: the copy the
// program carries (one for GNOME 43-44, one for 45 on), the one in the
// user's extension folder, and the shell's list of enabled extensions.
class GnomeShellExtension final : public QObject, public ShellExtension {
public:
    static constexpr const char* kUuid = "vorlen@kelmora.com";

    // `extensionsFolder` is where the shell looks for a user's extensions
    // (~/.local/share/gnome-shell/extensions); `shellMajorVersion` picks the
    // form to install.
    GnomeShellExtension(std::shared_ptr<GnomeShellBridge> bridge, QString extensionsFolder, int shellMajorVersion);

    // The user's extension folder, from XDG_DATA_HOME.
    static QString userExtensionsFolder();
    // The running shell's major version (43), from its bus; 0 when unknown.
    static int runningShellMajorVersion();

    Status status() override;
    Expected<void> installAndEnable() override;
    void showMenu(bool paused, const QList<MenuLine>& lines, std::function<void(int)> chosen) override;

private:
    QString resourceFolder() const;
    QString installedFolder() const;

    std::shared_ptr<GnomeShellBridge> m_bridge;
    QString m_extensionsFolder;
    int m_shellMajorVersion;
    QString m_menuState;
    QList<QPair<QString, QString>> m_menu;
    std::function<void(int)> m_menuChosen;
};

} // namespace vorlen
