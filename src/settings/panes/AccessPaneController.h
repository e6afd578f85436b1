#pragma once

#include "platform/Clock.h"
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
    bool isPollingAccessibility() const { return m_accessibilityPoll.isPending(); }
    static constexpr double accessibilityPollInterval = 2.0;

private:
    void startAccessibilityPoll();
    void pollAccessibilityStatus();

    bool m_accessibilityAllowed = false;
    bool m_didRequestAccessibility = false;
    // The poll's pending wait; replacing it restarts the poll.
    TaskHandle m_accessibilityPoll;
};

} // namespace vorlen
