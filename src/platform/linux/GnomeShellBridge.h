#pragma once

#include "platform/PasteKeystroke.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <optional>

namespace vorlen {

// One line of the top-bar indicator's menu, as it crosses the bus: (ss).
struct IndicatorItem {
    QString id;
    QString label;
};

// The program's end of the conversation with its GNOME Shell extension, on
// the session bus. The program owns kBusName and serves kObjectPath, where
// the extension reports the focused window, the shortcuts pressed and the
// indicator's menu items chosen; it calls the extension (on the shell's own
// connection, by org.gnome.Shell) to activate a window, type the paste keys,
// bind a shortcut and describe the indicator.
//
// Only the process that owns org.gnome.Shell at the moment of a call is
// heard; any other caller gets an access-denied error. Every text a call
// carries is held to kMaxName characters.
class GnomeShellBridge final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.kelmora.Vorlen.Shell")
public:
    static constexpr const char* kBusName = "com.kelmora.Vorlen";
    static constexpr const char* kObjectPath = "/com/kelmora/Vorlen/Shell";
    static constexpr const char* kShellName = "org.gnome.Shell";
    static constexpr const char* kExtensionPath = "/com/kelmora/Vorlen/ShellExtension";
    static constexpr const char* kExtensionInterface = "com.kelmora.Vorlen.ShellExtension";
    static constexpr qsizetype kMaxName = 255;

    // The window with the keyboard's focus, as the shell names it.
    struct FocusedWindow {
        // The shell's number for the window, stable for its life; 0 for none.
        quint32 window = 0;
        qint64 pid = 0;
        // WM_CLASS, or a Wayland window's app_id.
        QString windowClass;
        // The desktop-file id the shell matched the window to; empty when none.
        QString desktopId;
    };

    explicit GnomeShellBridge(QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~GnomeShellBridge() override;

    // False when the bus name or the object could not be taken (another
    // Vorlen runs, or there is no session bus).
    bool isServing() const { return m_serving; }
    // Whether the extension has shown itself since the program started.
    bool isAnswering() const { return m_answering; }
    // Asks the extension whether it is there, waiting at most `timeoutMs`.
    bool askIfAnswering(int timeoutMs);

    std::optional<FocusedWindow> focusedWindow() const { return m_focused; }
    // False once the shell said the window is gone.
    bool isOpen(quint32 window) const { return window != 0 && !m_closed.contains(window); }

    void activate(quint32 window);
    // Types the paste keys once `window` has the focus (0: whichever has it).
    void paste(quint32 window, PasteKeystroke keystroke);
    // Binds a shortcut (one of GlobalShortcuts' names) to a GTK accelerator
    // ("<Control><Alt>v"); an empty one unbinds it.
    void setShortcut(const QString& name, const QString& accelerator);
    // The top-bar indicator: "active" or "paused", and the menu's items as
    // (id, label) pairs, an empty label standing for a separator.
    void setIndicator(const QString& state, const QList<QPair<QString, QString>>& items);

public slots:
    // The methods the extension calls.
    Q_SCRIPTABLE void Hello();
    // The extension is being turned off (or the shell is ending).
    Q_SCRIPTABLE void Goodbye();
    Q_SCRIPTABLE void WindowFocused(uint window, qlonglong pid, const QString& windowClass, const QString& desktopId);
    Q_SCRIPTABLE void WindowClosed(uint window);
    Q_SCRIPTABLE void ShortcutPressed(const QString& name);
    Q_SCRIPTABLE void MenuItemActivated(const QString& id);

signals:
    // The extension (re)appeared: what it keeps for the program (shortcuts,
    // the indicator) must be handed to it again.
    void extensionAppeared();
    void windowFocused(const vorlen::GnomeShellBridge::FocusedWindow& window);
    void shortcutPressed(const QString& name);
    void menuItemActivated(const QString& id);

private:
    // True when the current call comes from the owner of org.gnome.Shell and
    // its texts are within bounds; otherwise answers it with an error.
    bool acceptCall(std::initializer_list<const QString*> texts);
    void callExtension(const QString& method, const QList<QVariant>& arguments);
    void setAnswering(bool answering);

    QDBusConnection m_connection;
    bool m_serving = false;
    bool m_answering = false;
    std::optional<FocusedWindow> m_focused;
    // The windows the shell said are gone (kept bounded: a window's number is
    // never reused in a session, so forgetting old ones costs nothing).
    QSet<quint32> m_closed;
    static constexpr qsizetype kClosedLimit = 4096;
};

// A Qt key combination as GNOME writes an accelerator ("<Control><Super>v");
// empty for a key it has no name for.
QString gnomeAccelerator(QKeyCombination combination);

} // namespace vorlen

Q_DECLARE_METATYPE(vorlen::IndicatorItem)
