#include "testcontrol/ProgramTestAnswers.h"

#include <QCoreApplication>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vorlen {

// The process itself: its memory, and its end.
const TestAnswerTable& processTestAnswers()
{
    static const TestAnswerTable answers {
        // Bytes the allocator has handed out and not taken back: what a soak
        // samples beside the resident memory, which also counts freed pages
        // the allocator keeps.
        { QStringLiteral("heap-in-use"),
            [](const VorlenParts&, const QString&) {
#ifdef __GLIBC__
                const struct mallinfo2 info = mallinfo2();
                return QString::number(info.uordblks + info.hblkhd);
#else
                return QStringLiteral("unknown");
#endif
            } },
        { QStringLiteral("quit"),
            [](const VorlenParts&, const QString&) {
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
                return QStringLiteral("ok");
            } },
    };
    return answers;
}

} // namespace vorlen
