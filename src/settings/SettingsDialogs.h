#pragma once

#include "platform/DesktopEntry.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>


namespace vorlen {

// A question the window asks before it does something it cannot undo.
struct SettingsConfirmation {
    QString title;
    QString message;
    QString confirmTitle;
    bool isDestructive = false;

    static SettingsConfirmation clearHistory();
    static SettingsConfirmation disableSync();
};

// Everything the settings window asks the user in a window of its own. The
// window calls these and waits for the answer; none means the user cancelled.
class SettingsDialogs {
public:
    virtual ~SettingsDialogs() = default;

    virtual bool confirm(const SettingsConfirmation& confirmation) = 0;
    virtual std::optional<QString> chooseFolder(const QString& title, const QString& startFolder) = 0;
    virtual std::optional<QString> chooseFileToSave(const QString& title, const QString& suggestedPath) = 0;
    virtual std::optional<QString> chooseFileToOpen(const QString& title, const QString& startFolder) = 0;
    // A passphrase typed hidden.
    virtual std::optional<QString> askPassphrase(const QString& title, const QString& label) = 0;
    // The desktop-file ids of the applications picked from `applications`.
    virtual std::optional<QStringList> chooseApplications(const QList<DesktopEntry>& applications) = 0;
};

// The dialogs as the desktop shows them, over `parent`.
class WidgetSettingsDialogs final : public SettingsDialogs {
public:
    explicit WidgetSettingsDialogs(QWidget* parent = nullptr)
        : m_parent(parent)
    {
    }
    void setParent(QWidget* parent) { m_parent = parent; }

    bool confirm(const SettingsConfirmation& confirmation) override;
    std::optional<QString> chooseFolder(const QString& title, const QString& startFolder) override;
    std::optional<QString> chooseFileToSave(const QString& title, const QString& suggestedPath) override;
    std::optional<QString> chooseFileToOpen(const QString& title, const QString& startFolder) override;
    std::optional<QString> askPassphrase(const QString& title, const QString& label) override;
    std::optional<QStringList> chooseApplications(const QList<DesktopEntry>& applications) override;

    // The confirmation's window, for showing it (and for looking at it).
    static QWidget* makeConfirmationBox(const SettingsConfirmation& confirmation, QWidget* parent);
    // The application picker's window, unopened.
    static QWidget* makeApplicationPicker(const QList<DesktopEntry>& applications, QWidget* parent);

private:
    // The settings window, which closes (and goes) before the dialogs object does.
    QPointer<QWidget> m_parent;
};

} // namespace vorlen
