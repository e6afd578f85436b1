/*
 * Answers test commands about the payload files and the database, and arms a deliberate crash.
 * Each entry maps a command name to a function that works on the program parts it is handed and
 * returns text.
 */
#include "testcontrol/ProgramTestAnswers.h"

#include "app/AppState.h"
#include "model/PayloadVault.h"
#include "platform/AppPaths.h"
#include "store/ClipStore.h"

#include <csignal>
#include <unistd.h>

namespace vorlen {

// The files the program keeps, and where a crash test ends it.
const TestAnswerTable& fileTestAnswers()
{
    // Built once, on the first call; the entries capture nothing, so they hold for whichever parts
    // are passed in.
    static const TestAnswerTable answers {
        { QStringLiteral("database-path"), [](const VorlenParts&, const QString&) { return AppPaths::mainDatabasePath(); } },
        { QStringLiteral("payload-folder"), [](const VorlenParts& s, const QString&) { return s.vault.payloadsDirectory(); } },
        { QStringLiteral("payload-pack"), [](const VorlenParts& s, const QString&) { return s.vault.packPath(); } },
        { QStringLiteral("stored-payload-files"),
            [](const VorlenParts& s, const QString&) {
                // Two files give "a|b", none gives an empty string.
                QStringList names;
                for (const PayloadVault::StoredFile& file : s.vault.storedFiles())
                    names.append(file.fileName);
                return names.join(u'|');
            } },
        { QStringLiteral("named-payload-files"),
            [](const VorlenParts& s, const QString&) {
                // One name for each representation, so a file named by two of them appears twice.
                QStringList names;
                const ClipItemList clips = s.published.clips();
                // A payload held in its clip's row has no file of its own.
                for (const ClipItemPtr& clip : clips) {
                    for (const ClipRepresentation& representation : clip->representations()) {
                        if (!representation.payload.isHeld())
                            names.append(representation.payload.fileName);
                    }
                }
                return names.join(u'|');
            } },
        // The crash tests end the program the hard way at one chosen moment.
        { QStringLiteral("crash-at"),
            [](const VorlenParts& s, const QString& argument) {
                // Captured by value below, because the hook outlives this call. The answer "ok"
                // only means the hook is set: the program runs on until it reaches a point whose
                // name matches, and SIGKILL then ends it without destructors or exit handlers.
                const QByteArray wanted = argument.toUtf8();
                s.state.store().setCrashPointHook([wanted](const char* point) {
                    if (wanted == point)
                        ::kill(::getpid(), SIGKILL);
                });
                return QStringLiteral("ok");
            } },
    };
    return answers;
}

} // namespace vorlen
