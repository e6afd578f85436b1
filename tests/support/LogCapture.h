#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace vorlen::test {

// Records every Qt log message while it lives (they still reach the previous
// handler), so a test can check that the program said what happened.
class LogCapture final {
public:
    LogCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::record);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& messages() const { return m_messages; }
    bool contains(const QString& fragment) const
    {
        for (const QString& message : m_messages)
            if (message.contains(fragment))
                return true;
        return false;
    }
    void clear() { m_messages.clear(); }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (LogCapture* capture = current()) {
            capture->m_messages.append(message);
            if (capture->m_previous)
                capture->m_previous(type, context, message);
        }
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

} // namespace vorlen::test
