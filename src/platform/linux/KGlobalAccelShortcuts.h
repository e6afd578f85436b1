#pragma once

#include "platform/GlobalShortcuts.h"

#include <QDBusConnection>
#include <QList>
#include <QSet>
#include <QStringList>

namespace vorlen {

// The shortcuts of a KDE Plasma session, registered with KDE's global
// shortcut service (org.kde.kglobalaccel) the way Plasma's own applications
// register theirs: one component ("vorlen"), an action per shortcut with its
// default keys, and the service's signal when one is released. They appear in
// System Settings' Shortcuts under Vorlen; a change made there comes back
// here and is kept like one recorded in Vorlen's Settings.
class KGlobalAccelShortcuts final : public GlobalShortcuts {
    Q_OBJECT
public:
    KGlobalAccelShortcuts(DefaultsStore& defaults, QDBusConnection bus, QObject* parent = nullptr);
    ~KGlobalAccelShortcuts() override;

    // Whether the service answers on `bus`.
    static bool isAvailable(const QDBusConnection& bus);

    static inline const QString service = QStringLiteral("org.kde.kglobalaccel");
    static inline const QString component = QStringLiteral("vorlen");
    // The service's name of an action: component and action, each as a key
    // and as the words System Settings shows.
    static QStringList actionId(const QString& name);
    // The service's keys: Qt's combined key and modifier values.
    static QList<int> keysOf(std::optional<QKeyCombination> combination);

protected:
    Expected<void> grab(const QString& name, QKeyCombination combination) override;
    void ungrab(const QString& name) override;

private Q_SLOTS:
    void handleReleased(const QString& componentUnique, const QString& actionUnique, qlonglong timestamp);
    void handleChangedElsewhere(const QStringList& actionId, const QList<int>& keys);

private:
    QDBusConnection m_bus;
    QSet<QString> m_registered;
};

} // namespace vorlen
