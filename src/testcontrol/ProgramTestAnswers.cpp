/*
 * Routes a test command to the one function that answers it, and holds the helpers that the
 * subject tables share. The handler looks the command up in table after table and passes the
 * argument on unparsed, so each answer checks its own.
 */
#include "testcontrol/ProgramTestAnswers.h"

#include "app/AppState.h"
#include "store/ClipPayloadAccess.h"
#include "store/PublishedClips.h"

#include <initializer_list>

namespace vorlen {

namespace test_answers {

QString shownText(const QString& text)
{
    QString shown = text;
    // Doubled ampersands are parked as \x01 so that removing the lone ones spares them: "A && &B"
    // becomes "A \x01 &B", then "A \x01 B", then "A & B".
    return shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&');
}

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString rectText(const QRect& rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QString joinedClips(const VorlenParts& parts, QString (*text)(const VorlenParts& parts, const ClipItem& clip))
{
    QStringList texts;
    const ClipItemList clips = parts.published.clips();
    for (const ClipItemPtr& clip : clips)
        texts.append(text(parts, *clip));
    return texts.join(u'|');
}

ClipItemPtr clipWithText(const VorlenParts& parts, const QString& text)
{
    const ClipItemList clips = parts.published.clips();
    // When several clips hold the same text, the first in list order is returned.
    for (const ClipItemPtr& clip : clips)
        if (parts.payloads.plainText(*clip) == text)
            return clip;
    return nullptr;
}

ClipItemPtr clipAt(const VorlenParts& parts, const QString& position)
{
    bool ok = false;
    // A position that is no number converts to 0, so without ok it would pick the first clip.
    const qsizetype index = position.toLongLong(&ok);
    const ClipItemList clips = parts.published.clips();
    return ok && index >= 0 && index < clips.size() ? clips.at(index) : nullptr;
}

} // namespace test_answers

TestControl::Handler programTestAnswers(VorlenParts parts)
{
    // The closure keeps the parts for as long as the handler lives.
    return [parts = std::move(parts)](const QString& command, const QString& argument) {
        // A command belongs to one subject; only its answer runs, so asking
        // about one part (the clip count) makes no other (the shelf's state).
        for (const TestAnswerTable* table : { &menuTestAnswers(), &historyTestAnswers(), &editTestAnswers(),
                 &fileTestAnswers(), &onboardingTestAnswers(), &settingsTestAnswers(), &windowTestAnswers(),
                 &shelfTestAnswers(), &pasteHelperTestAnswers(), &intelligenceTestAnswers(),
                 &processTestAnswers() }) {
            // If two tables held the same command, the earlier in the list would answer.
            const auto found = table->constFind(command);
            if (found != table->cend())
                return (*found)(parts, argument);
        }
        return QStringLiteral("unknown command");
    };
}

} // namespace vorlen
