/*
 * Maps each shortcut name to an entry in m_entries holding its default, its current combination,
 * its handler and the state of its grab. define() fills the entry, letting stored text override
 * the default. It then goes through applyGrab(), as do setShortcut() and the end of a suspension,
 * so that grab errors are recorded and signalled in one place. A key release reported by a backend
 * and a command-line trigger both end in keyReleased(), which runs the handler.
 */
#include "platform/GlobalShortcuts.h"

#include "platform/Log.h"

#include <QKeySequence>

namespace vorlen {

GlobalShortcuts::GlobalShortcuts(DefaultsStore& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

GlobalShortcuts::~GlobalShortcuts() = default;

std::vector<ShortcutDefinition> GlobalShortcuts::standardDefinitions()
{
    return {
        { shortcut_names::toggleShelf, std::nullopt },
        { shortcut_names::pauseCapture, std::nullopt },
        { shortcut_names::pasteLastCopy,
            QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, Qt::Key_L) },
        { shortcut_names::showPasteHelper, std::nullopt },
    };
}

namespace {

// Each shortcut's option; a shortcut that toggles (the shelf, the paste
// helper, the pause) toggles from the command line too.
const std::pair<const QString&, const char*> commandLineOptions[] = {
    { shortcut_names::toggleShelf, "--show-shelf" },
    { shortcut_names::showPasteHelper, "--paste-helper" },
    { shortcut_names::pasteLastCopy, "--paste-last" },
    { shortcut_names::pauseCapture, "--pause" },
};

} // namespace

// The inverse of shortcutForCommandLineOption(), reading the same table; a name without an option
// gives an empty string.
QString GlobalShortcuts::commandLineOption(const QString& name)
{
    for (const auto& [shortcut, option] : commandLineOptions)
        if (shortcut == name)
            return QLatin1String(option);
    return {};
}

std::optional<QString> GlobalShortcuts::shortcutForCommandLineOption(const QString& option)
{
    // The whole argument must match, case included: "--pause" gives pauseCapture, while
    // "--pause=1" gives nothing.
    for (const auto& [shortcut, known] : commandLineOptions)
        if (option == QLatin1String(known))
            return shortcut;
    return std::nullopt;
}

void GlobalShortcuts::define(const ShortcutDefinition& definition)
{
    // A second definition must leave the entry alone, as it may already hold a handler and an
    // active grab.
    if (m_entries.contains(definition.name))
        return;
    Entry& entry = m_entries[definition.name];
    entry.defaultCombination = definition.defaultCombination;
    entry.combination = definition.defaultCombination;
    // The default is already in place here, so a missing or unreadable stored text falls back to
    // it. Empty text has to be tested before parsing, because fromText() rejects it just as it
    // rejects damaged text.
    if (const auto stored = m_defaults.string(definition.name)) {
        if (stored->isEmpty()) {
            entry.combination = std::nullopt;
        } else if (const auto parsed = fromText(*stored)) {
            entry.combination = parsed;
        } else {
            // A damaged entry must not silently disable a shortcut that has a default.
            qCWarning(lcPlatform) << "Ignoring unreadable shortcut" << *stored << "for" << definition.name;
        }
    }
    (void)applyGrab(definition.name, entry);
}

void GlobalShortcuts::defineStandardShortcuts()
{
    for (const auto& definition : standardDefinitions())
        define(definition);
}

bool GlobalShortcuts::isDefined(const QString& name) const
{
    return m_entries.contains(name);
}

std::optional<QKeyCombination> GlobalShortcuts::shortcut(const QString& name) const
{
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? std::nullopt : it->second.combination;
}

// The combination is recorded and saved before the grab is tried, so an error returned here speaks
// of the grab alone. A save that fails is only logged, and the combination still applies to this
// run.
Expected<void> GlobalShortcuts::setShortcut(const QString& name, std::optional<QKeyCombination> combination)
{
    if (!m_entries.contains(name))
        define({ name, std::nullopt });
    Entry& entry = m_entries[name];
    // Nothing to do only if the grab state fits as well. Setting the same combination again after
    // a failed grab gets past this test and retries it; while suspended, the fitting state is "not
    // grabbed".
    if (entry.combination == combination && entry.grabbed == (combination && !m_suspended))
        return {};
    // The old grab goes first, since a backend is told only the name to ungrab, not the
    // combination.
    if (entry.grabbed) {
        ungrab(name);
        entry.grabbed = false;
    }
    entry.combination = combination;
    m_defaults.setString(name, toText(combination));
    if (!m_defaults.flush())
        qCWarning(lcPlatform) << "The shortcut for" << name << "could not be saved";
    auto result = applyGrab(name, entry);
    emit shortcutChanged(name);
    return result;
}

// Goes through setShortcut(), so the default is saved as a recorded combination; for a name
// without a default, that is the empty text of a cleared shortcut.
void GlobalShortcuts::resetToDefault(const QString& name)
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end())
        return;
    (void)setShortcut(name, it->second.defaultCombination);
}

void GlobalShortcuts::onKeyUp(const QString& name, std::function<void()> handler)
{
    // A handler may be registered before its name is defined; the name then gets no default, and a
    // later define() will not add one.
    if (!m_entries.contains(name))
        define({ name, std::nullopt });
    m_entries[name].handler = std::move(handler);
}

// Needs a handler but no combination or grab, so it also works for a cleared shortcut and while
// suspended.
bool GlobalShortcuts::trigger(const QString& name)
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end() || !it->second.handler)
        return false;
    keyReleased(name);
    return true;
}

std::optional<Error> GlobalShortcuts::grabError(const QString& name) const
{
    const auto it = m_entries.find(name);
    return it == m_entries.end() ? std::nullopt : it->second.grabError;
}

void GlobalShortcuts::setSuspended(bool suspended)
{
    if (m_suspended == suspended)
        return;
    // Set before the loop because applyGrab() reads it: on resuming, it would otherwise skip every
    // grab.
    m_suspended = suspended;
    for (auto& [name, entry] : m_entries) {
        if (suspended) {
            if (entry.grabbed)
                ungrab(name);
            entry.grabbed = false;
        } else {
            (void)applyGrab(name, entry);
        }
    }
}

// Expects that the entry holds no grab. Having nothing to grab, because the shortcut is cleared or
// grabs are suspended, counts as success and leaves `grabbed` false.
Expected<void> GlobalShortcuts::applyGrab(const QString& name, Entry& entry)
{
    // An error from an earlier combination must not outlive it, even when no new grab is tried.
    entry.grabError.reset();
    if (!entry.combination || m_suspended)
        return {};
    auto result = grab(name, *entry.combination);
    if (!result) {
        entry.grabError = result.error();
        qCWarning(lcPlatform).noquote() << "Shortcut" << name << "is not available:" << result.error().message;
        emit shortcutUnavailable(name, result.error().message);
        return result;
    }
    entry.grabbed = true;
    return {};
}

void GlobalShortcuts::keyReleased(const QString& name)
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end() || !it->second.handler)
        return;
    // Copy first: the handler may record a new combination for its own name.
    auto handler = it->second.handler;
    handler();
}

void GlobalShortcuts::ungrabAll()
{
    for (auto& [name, entry] : m_entries) {
        if (entry.grabbed)
            ungrab(name);
        // With the flag cleared, a repeated call does not ungrab the same name twice.
        entry.grabbed = false;
    }
}

QString GlobalShortcuts::toText(std::optional<QKeyCombination> combination)
{
    if (!combination)
        return {};
    return QKeySequence(*combination).toString(QKeySequence::PortableText);
}

std::optional<QKeyCombination> GlobalShortcuts::fromText(const QString& text)
{
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    // Exactly one key combination is accepted: "Ctrl+K, Ctrl+C" counts two and is refused, empty
    // text counts none. The count is tested first, so sequence[0] is read only when it exists.
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown || sequence[0].key() == 0)
        return std::nullopt;
    return sequence[0];
}

// The order is fixed by the tests below, not by the order of pressing: Alt, Shift and Ctrl
// together give "Ctrl+Alt+Shift+".
QString GlobalShortcuts::modifierText(Qt::KeyboardModifiers modifiers)
{
    QString text;
    if (modifiers & Qt::ControlModifier)
        text += QStringLiteral("Ctrl+");
    if (modifiers & Qt::AltModifier)
        text += QStringLiteral("Alt+");
    if (modifiers & Qt::ShiftModifier)
        text += QStringLiteral("Shift+");
    // Qt calls the Super key "Meta"; desktops on this platform call it Super.
    if (modifiers & Qt::MetaModifier)
        text += QStringLiteral("Super+");
    return text;
}

QString GlobalShortcuts::displayText(std::optional<QKeyCombination> combination)
{
    if (!combination)
        return {};
    // The key is turned into text without its modifiers, because the portable text would write
    // "Meta+" where modifierText() writes "Super+". Ctrl+Alt+Meta+L becomes "Ctrl+Alt+Super+"
    // followed by "L".
    return modifierText(combination->keyboardModifiers())
        + QKeySequence(combination->key()).toString(QKeySequence::PortableText);
}

} // namespace vorlen
