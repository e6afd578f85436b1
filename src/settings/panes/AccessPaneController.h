#pragma once

#include "platform/Clock.h"
#include "platform/ShellExtension.h"
#include "settings/panes/SettingsPaneController.h"

#include <QString>

namespace vorlen {

// The Access pane: whether auto-paste may send keystrokes. The trust is
// polled from the window's making until the first yes, and again after it
// was seen revoked; a closed window polls nothing.
class AccessPaneController final : public SettingsPaneController {
    Q_OBJECT
public:
    explicit AccessPaneController(SettingsServices& services, QObject* parent = nullptr);
    ~AccessPaneController() override;

    // Checks the trust again.
    void refresh() override { checkAccessibility(); }

    bool accessibilityAllowed() const { return m_accessibilityAllowed; }
    bool didRequestAccessibility() const { return m_didRequestAccessibility; }
    QString accessibilityButtonTitle() const;
    // The row's detail: whether auto-paste works here and which way the
    // paste keys go (the X server, the compositor's virtual keyboard, or
    // nowhere, when the clip waits on the clipboard).
    QString accessibilityDetail() const;
    void checkAccessibility();
    void requestAccessibilityAccess();

    // The desktop's shell extension (GNOME's), where the desktop has one.
    bool hasShellExtension() const;
    ShellExtension::Status shellExtensionStatus() const { return m_shellExtensionStatus; }
    // Whether it is installed, turned on and answering, and what that means.
    QString shellExtensionDetail() const;
    // "Install", "Update" or "Turn On"; empty when there is nothing to do.
    QString shellExtensionButtonTitle() const;
    // Installs or updates the extension and turns it on.
    void installShellExtension();
    // The last install's error, if it failed.
    QString shellExtensionError() const { return m_shellExtensionError; }

    bool isPollingAccessibility() const { return m_accessibilityPoll.isPending(); }
    static constexpr double accessibilityPollInterval = 2.0;

private:
    void startAccessibilityPoll();
    void pollAccessibilityStatus();

    void checkShellExtension();

    ShellExtension::Status m_shellExtensionStatus;
    QString m_shellExtensionError;
    bool m_accessibilityAllowed = false;
    bool m_didRequestAccessibility = false;
    // The poll's pending wait; replacing it restarts the poll.
    TaskHandle m_accessibilityPoll;
};

} // namespace vorlen
