#include "testcontrol/ProgramTestAnswers.h"

#include "app/AppState.h"
#include "app/PasteHelper.h"
#include "panels/PasteHelperPopoverView.h"

#include <QApplication>
#include <QWidget>

namespace vorlen {

// The paste helper's panel.
const TestAnswerTable& pasteHelperTestAnswers()
{
    static const TestAnswerTable answers {
        // The paste helper: "show X Y" opens it with its anchor there; the
        // answer is the selected row (the clip count for "View More"), or "hidden".
        { QStringLiteral("paste-helper"),
            [](const VorlenParts& s, const QString& argument) {
                const QStringList words = argument.split(u' ', Qt::SkipEmptyParts);
                if (words.size() == 3 && words[0] == u"show")
                    s.state.pasteHelper().show(QPointF(words[1].toDouble(), words[2].toDouble()));
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    auto* popover = window->isVisible() ? window->findChild<PasteHelperPopoverView*>() : nullptr;
                    if (popover && popover->isVisible())
                        return QString::number(popover->controller().selectedIndex());
                }
                return QStringLiteral("hidden");
            } },
    };
    return answers;
}

} // namespace vorlen
