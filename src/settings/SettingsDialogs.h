#pragma once

#include "platform/DesktopEntry.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;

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

// A passphrase for a key file, and the slow work it unlocks. The dialog stays
// open while the work runs off the UI thread, shows that it is busy, and on a
// failure shows why and lets the user try again.
struct PassphraseRequest {
    QString title;
    QString label;
    // A new key file's passphrase: typed twice and held to the strength rule
    // before anything is tried.
    bool isNew = false;
    // What the dialog says while the work runs.
    QString busyText;
    // Starts the work with the typed passphrase (the callee wipes its copy);
    // its answer is an error's message, or empty once the work is done.
    std::function<QFuture<QString>(QString passphrase)> attempt;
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
    // A passphrase typed hidden and tried until one works (true) or the user
    // cancels (false).
    virtual bool askPassphrase(const PassphraseRequest& request) = 0;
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
    bool askPassphrase(const PassphraseRequest& request) override;
    std::optional<QStringList> chooseApplications(const QList<DesktopEntry>& applications) override;

    // The confirmation's window, for showing it (and for looking at it).
    static QWidget* makeConfirmationBox(const SettingsConfirmation& confirmation, QWidget* parent);
    // The passphrase dialog, unopened.
    static QDialog* makePassphraseDialog(const PassphraseRequest& request, QWidget* parent);
    // The application picker's window, unopened.
    static QWidget* makeApplicationPicker(const QList<DesktopEntry>& applications, QWidget* parent);

private:
    // The settings window, which closes (and goes) before the dialogs object does.
    QPointer<QWidget> m_parent;
};

} // namespace vorlen
