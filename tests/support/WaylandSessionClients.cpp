#include "support/WaylandSessionClients.h"

#include "support/X11Desktop.h"

#include <QProcess>
#include <QStringList>
#include <QTest>

namespace vorlen::test {

bool copyWithWlCopy(const QProcessEnvironment& session, const QByteArray& bytes, const QString& mimeType)
{
    QProcess process;
    process.setProcessEnvironment(session);
    // wl-copy leaves a copy of itself serving the clipboard, with whatever
    // it was given for output: a pipe of ours would stay open with it.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments;
    if (!mimeType.isEmpty())
        arguments << QStringLiteral("--type") << mimeType;
    process.start(QStringLiteral("wl-copy"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    process.write(bytes);
    process.closeWriteChannel();
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::unique_ptr<PasteTargetProcess> openWaylandTextField(const QProcessEnvironment& session, const QString& appId)
{
    QProcessEnvironment client = session;
    client.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Qt's Wayland plugin leaves its protocol objects to the end of the
    // process; the field's leaks are not the program's.
    client.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return std::make_unique<PasteTargetProcess>(client, QStringList { QStringLiteral("--app-id"), appId });
}

} // namespace vorlen::test
