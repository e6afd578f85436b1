#include "support/X11Desktop.h"

#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vorlen::test {

bool TestWindowManager::isAnnounced()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool announced = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const char* name = "_NET_SUPPORTING_WM_CHECK";
        auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            auto* property = xcb_get_property_reply(connection,
                xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            announced = property && xcb_get_property_value_length(property) >= 4;
            free(property);
        }
        free(atom);
    }
    xcb_disconnect(connection);
    return announced;
}

TestWindowManager::TestWindowManager()
{
    if (isAnnounced()) {
        m_running = true;
        return;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty())
        return;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(program, { QStringLiteral("--sm-disable") });
    if (!m_process->waitForStarted(5000))
        return;
    m_running = QTest::qWaitFor([] { return isAnnounced(); }, 10000);
}

TestWindowManager::~TestWindowManager()
{
    if (!m_process)
        return;
    m_process->terminate();
    if (!m_process->waitForFinished(5000))
        m_process->kill();
    m_process->waitForFinished(2000);
    // Its check window goes with it; the next test starts from a bare server.
    QTest::qWaitFor([] { return !isAnnounced(); }, 3000);
}

PasteTargetProcess::PasteTargetProcess()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(VORLEN_TEST_PROGRAMS_DIR "/paste_target"), QStringList {});
    if (!m_process.waitForStarted(5000))
        return;
    m_ready = readLine(10000) == QStringLiteral("ready");
}

PasteTargetProcess::~PasteTargetProcess()
{
    quit();
}

QString PasteTargetProcess::readLine(int milliseconds)
{
    QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, milliseconds);
    if (!m_process.canReadLine())
        return {};
    return QString::fromUtf8(m_process.readLine()).chopped(1);
}

QString PasteTargetProcess::text()
{
    if (m_process.state() != QProcess::Running)
        return {};
    m_process.write("text\n");
    return readLine(5000);
}

void PasteTargetProcess::clear()
{
    if (m_process.state() == QProcess::Running)
        m_process.write("clear\n");
    text();
}

QString PasteTargetProcess::waitForText(const QString& expected, int milliseconds)
{
    QString last;
    QTest::qWaitFor([&] {
        last = text();
        return last == expected;
    }, milliseconds);
    return last;
}

void PasteTargetProcess::quit()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("quit\n");
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

} // namespace vorlen::test
