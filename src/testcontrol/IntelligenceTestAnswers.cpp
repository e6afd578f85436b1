#include "testcontrol/ProgramTestAnswers.h"

#include "ai/IntelligenceAction.h"
#include "ai/IntelligenceResult.h"
#include "ai/IntelligenceRunner.h"
#include "app/AppState.h"
#include "store/PublishedClips.h"

namespace vorlen {

// The AI actions on the cards.
const TestAnswerTable& intelligenceTestAnswers()
{
    static const TestAnswerTable answers {
        // "ai <action> <index>": runs an AI action on the clip at an index, as its card's menu does.
        { QStringLiteral("ai"),
            [](const VorlenParts& s, const QString& argument) {
                const std::optional<IntelligenceAction> action = intelligenceActionFromRaw(argument.section(u' ', 0, 0));
                const ClipItemList clips = s.published.clips();
                const qsizetype index = argument.section(u' ', 1, 1).toLongLong();
                if (!action || index < 0 || index >= clips.size())
                    return QStringLiteral("no such action or clip");
                s.state.intelligence().performIntelligenceAction(*action, clips.at(index));
                return QStringLiteral("ok");
            } },
        // The AI outcome the cards show: "<title>|<text>|<index of its clip>", or "none".
        { QStringLiteral("ai-result"),
            [](const VorlenParts& s, const QString&) {
                const std::optional<IntelligenceResult>& result = s.state.intelligence().intelligenceResult();
                if (!result)
                    return QStringLiteral("none");
                const ClipItemList clips = s.published.clips();
                qsizetype index = -1;
                for (qsizetype i = 0; i < clips.size(); ++i)
                    if (clips.at(i)->id() == result->sourceClipID)
                        index = i;
                return result->title + u'|' + result->text + u'|' + QString::number(index);
            } },
    };
    return answers;
}

} // namespace vorlen
