#pragma once

#include "platform/DefaultsStore.h"
#include "platform/Error.h"

#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vorlen {

// The names under which the system-wide shortcuts are stored and answered.
namespace shortcut_names {
inline const QString toggleShelf = QStringLiteral("toggleShelf");
inline const QString pauseCapture = QStringLiteral("pauseCapture");
inline const QString pasteLastCopy = QStringLiteral("pasteLastCopy");
inline const QString showPasteHelper = QStringLiteral("showPasteHelper");
} // namespace shortcut_names

// How the shortcuts reach the program in this session.
enum class ShortcutDelivery {
    // The program grabs the combinations itself (X11).
    grabbed,
    // The user binds each combination to a command in the compositor's
    // configuration (bindingLine), which hands it to the running program:
    // Wayland compositors let no client grab keys.
    compositorBinding,
};

// A named shortcut and the combination it has before the user records one.
struct ShortcutDefinition {
    QString name;
    std::optional<QKeyCombination> defaultCombination;
};

// System-wide keyboard shortcuts, each known by a name. The handler of a name
// runs on the main thread when its combination is released, whichever
// application has the keyboard focus; it answers whatever combination the name
// holds at that moment. Combinations use Qt's modifiers: Meta is the Super key.
//
// Recorded combinations are kept in the defaults store under the shortcut's
// name, as text: no entry means "the default", an empty text means the user
// cleared the shortcut on purpose.
//
// The base class keeps names, defaults, persistence and handlers; a backend
// only installs and removes the system-wide grab of one combination.
class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    explicit GlobalShortcuts(DefaultsStore& defaults, QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    // The four shortcuts of the program; only "pasteLastCopy" has a default
    // (Control-Alt-Super-L).
    static std::vector<ShortcutDefinition> standardDefinitions();

    // Makes a name known, with its default, and grabs its combination. Defining
    // a name twice keeps the first definition.
    void define(const ShortcutDefinition& definition);
    void defineStandardShortcuts();
    bool isDefined(const QString& name) const;

    std::optional<QKeyCombination> shortcut(const QString& name) const;
    // Records a new combination (or none) for a name, persists it and re-grabs.
    // Returns the error of the grab when another client holds the combination;
    // the combination stays recorded and is grabbed again on the next change.
    Expected<void> setShortcut(const QString& name, std::optional<QKeyCombination> combination);
    void resetToDefault(const QString& name);

    // The handler stays registered for the life of this object; a second
    // registration for the same name replaces the first.
    void onKeyUp(const QString& name, std::function<void()> handler);
    // Runs the handler of `name` as its combination would (a command the
    // compositor ran on a key); false when no handler is registered.
    bool trigger(const QString& name);

    virtual ShortcutDelivery delivery() const { return ShortcutDelivery::grabbed; }
    // For a compositor binding: what to add to the compositor's
    // configuration, with the exact line that runs this shortcut's command
    // on its recorded combination (or which command to bind, while none is
    // recorded). Empty otherwise.
    virtual QString bindingInstruction(const QString& name) const
    {
        Q_UNUSED(name);
        return {};
    }

    // Why a name's combination is not active system-wide, if it is not.
    std::optional<Error> grabError(const QString& name) const;

    // While suspended no combination is grabbed, so a recorder can see keys
    // that are shortcuts already.
    void setSuspended(bool suspended);
    bool isSuspended() const { return m_suspended; }

    // The command-line option that runs a shortcut's action in the running
    // program ("--show-shelf" for the shelf's), which a compositor binds to
    // a key; and the shortcut an option stands for.
    static QString commandLineOption(const QString& name);
    static std::optional<QString> shortcutForCommandLineOption(const QString& option);

    // The text form used in storage: Qt's portable text ("Ctrl+Alt+Meta+L").
    static QString toText(std::optional<QKeyCombination> combination);
    static std::optional<QKeyCombination> fromText(const QString& text);
    // What the user reads in a recorder: "Ctrl+Alt+Super+L".
    static QString displayText(std::optional<QKeyCombination> combination);
    // The modifiers alone, in the same words and order ("Ctrl+Alt+").
    static QString modifierText(Qt::KeyboardModifiers modifiers);

signals:
    void shortcutChanged(const QString& name);
    // The combination of `name` is held by another program (or cannot be
    // grabbed at all); `message` says so in the user's terms.
    void shortcutUnavailable(const QString& name, const QString& message);

protected:
    // Installs the system-wide grab of `combination` for `name`.
    virtual Expected<void> grab(const QString& name, QKeyCombination combination) = 0;
    virtual void ungrab(const QString& name) = 0;
    // Backends call this when the grabbed combination of `name` was released.
    void keyReleased(const QString& name);
    // Backends call this from their destructor so no virtual runs later.
    void ungrabAll();

private:
    struct Entry {
        std::optional<QKeyCombination> defaultCombination;
        std::optional<QKeyCombination> combination;
        std::function<void()> handler;
        std::optional<Error> grabError;
        bool grabbed = false;
    };
    Expected<void> applyGrab(const QString& name, Entry& entry);

    DefaultsStore& m_defaults;
    std::map<QString, Entry> m_entries;
    bool m_suspended = false;
};

} // namespace vorlen
