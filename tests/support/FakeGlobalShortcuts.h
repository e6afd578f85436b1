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
