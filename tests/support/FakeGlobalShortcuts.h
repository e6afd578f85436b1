#pragma once

#include "platform/GlobalShortcuts.h"

#include <QSet>

namespace vorlen::test {

// Shortcuts without a keyboard: grabs are recorded, `release` plays the key-up
// of a grabbed name, and combinations listed in `heldElsewhere` fail as if
// another program held them.
class FakeGlobalShortcuts final : public GlobalShortcuts {
public:
    using GlobalShortcuts::GlobalShortcuts;
    ~FakeGlobalShortcuts() override { ungrabAll(); }

    QSet<QString> grabbed;
    QList<QKeyCombination> heldElsewhere;
    // As in a Wayland session, where the compositor binds the keys.
    ShortcutDelivery deliveredBy = ShortcutDelivery::grabbed;

    ShortcutDelivery delivery() const override { return deliveredBy; }
    QString bindingInstruction(const QString& name) const override
    {
        if (deliveredBy != ShortcutDelivery::compositorBinding)
            return {};
        const std::optional<QKeyCombination> combination = shortcut(name);
        return QStringLiteral("Bind %1 to: vorlen %2")
            .arg(combination ? displayText(combination) : QStringLiteral("a key"), commandLineOption(name));
    }

    // Returns false when the name has no active grab (nothing would happen).
    bool release(const QString& name)
    {
        if (!grabbed.contains(name))
            return false;
        keyReleased(name);
        return true;
    }

protected:
    Expected<void> grab(const QString& name, QKeyCombination combination) override
    {
        if (heldElsewhere.contains(combination))
            return makeError(QStringLiteral("GlobalShortcuts"), QStringLiteral("heldByAnotherApplication"),
                QStringLiteral("%1 is already used by another application").arg(displayText(combination)));
        grabbed.insert(name);
        return {};
    }
    void ungrab(const QString& name) override { grabbed.remove(name); }
};

} // namespace vorlen::test
