#pragma once

#include "platform/GlobalShortcuts.h"

#include <QProcessEnvironment>

namespace vorlen {

// The shortcuts of a Wayland session without a shortcut service: the
// compositor lets no client grab keys, so the user binds each combination
// to the program's command (`vorlen --show-shelf`) in the compositor's
// configuration, and the command hands it to the running program. The
// combinations are still recorded and kept here, so that the line to add is
// exact: the recorded keys in the compositor's own words.
class CompositorShortcuts final : public GlobalShortcuts {
    Q_OBJECT
public:
    // The compositors whose configuration line is known, and the desktops
    // whose settings bind a key to a command.
    enum class Compositor { sway, hyprland, river, labwc, kde, gnome, other };

    CompositorShortcuts(DefaultsStore& defaults, Compositor compositor, QString command, QObject* parent = nullptr);
    ~CompositorShortcuts() override;

    // Which compositor the session runs, from its environment.
    static Compositor compositorOf(const QProcessEnvironment& environment);
    // How the compositor can start this program: its name where that is
    // what the search path finds, else its full path.
    static QString programCommand();

    ShortcutDelivery delivery() const override { return ShortcutDelivery::compositorBinding; }
    QString bindingInstruction(const QString& name) const override;
    static QString bindingInstruction(Compositor compositor, std::optional<QKeyCombination> combination, const QString& command);
    // The configuration line itself, in the compositor's words; none for a
    // compositor whose configuration is not known here.
    static std::optional<QString> bindingLine(Compositor compositor, QKeyCombination combination, const QString& command);

protected:
    // Nothing is grabbed: the compositor delivers the keys through the command.
    Expected<void> grab(const QString& name, QKeyCombination combination) override;
    void ungrab(const QString& name) override;

private:
    Compositor m_compositor;
    QString m_command;
};

} // namespace vorlen
