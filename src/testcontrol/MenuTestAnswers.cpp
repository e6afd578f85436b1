/*
 * Answers questions about the tray menu and sets off its items. Each answer asks the menu bar view
 * for its QAction objects again rather than keeping them between commands. The lookups by argument
 * tell a missing item apart from a disabled one.
 */
#include "testcontrol/ProgramTestAnswers.h"

#include "app/MenuBarView.h"

#include <QAction>

namespace vorlen {

// The tray menu.
const TestAnswerTable& menuTestAnswers()
{
    using test_answers::boolean;
    static const TestAnswerTable answers {
        { QStringLiteral("menu-titles"),
            [](const VorlenParts& s, const QString&) {
                QStringList titles;
                // The text is taken raw, so an "&" that marks a mnemonic stays in the answer;
                // shownText would drop it.
                for (QAction* action : s.menuBar.items())
                    titles.append(action->text());
                return titles.join(u'|');
            } },
        { QStringLiteral("menu-first-title"),
            [](const VorlenParts& s, const QString&) {
                const QList<QAction*> items = s.menuBar.items();
                return items.isEmpty() ? QString() : items.first()->text();
            } },
        { QStringLiteral("menu-enabled"),
            [](const VorlenParts& s, const QString& argument) {
                QAction* action = s.menuBar.item(argument);
                return action ? boolean(action->isEnabled()) : QStringLiteral("no such item");
            } },
        { QStringLiteral("trigger"),
            [](const VorlenParts& s, const QString& argument) {
                QAction* action = s.menuBar.item(argument);
                if (!action)
                    return QStringLiteral("no such item");
                // "ok" says that the item was found, not that it acted: Qt ignores a trigger on an
                // explicitly disabled action.
                action->trigger();
                return QStringLiteral("ok");
            } },
        { QStringLiteral("tray-icon"), [](const VorlenParts& s, const QString&) { return s.menuBar.trayImageName(); } },
    };
    return answers;
}

} // namespace vorlen
