#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <memory>

namespace vorlen::test {

// Another program's clipboard on a Wayland compositor, run by the test: it
// offers what it is told through the clipboard-manager protocol and answers
// reads as it is told, on a connection and a thread of its own, so that it
// answers while the test's own thread reads or waits. Well-behaved or hostile.
class WaylandClipboardOwner {
public:
    enum class Answer {
        // The text, at once.
        text,
        // Nothing, ever: the pipe is held open until the next offer.
        silent,
        // One byte of the text every 0.9 s.
        drip,
        // Bytes as fast as the reader takes them, without end.
        endless,
    };

    explicit WaylandClipboardOwner(const QString& socket);
    ~WaylandClipboardOwner();
    WaylandClipboardOwner(const WaylandClipboardOwner&) = delete;
    WaylandClipboardOwner& operator=(const WaylandClipboardOwner&) = delete;

    bool isValid() const;
    // Takes the clipboard with `types` followed by the UTF-8 text type.
    void offer(const QList<QByteArray>& types, const QByteArray& text, Answer answer = Answer::text);
    // Takes the clipboard `perSecond` times a second, each time with a new
    // text ("<prefix> <n>") answered as `answer`, until stopFlood().
    void startFlood(int perSecond, const QByteArray& prefix, Answer answer = Answer::text);
    // Stops the flood; the text of its last offer.
    QByteArray stopFlood();
    // How often the flood stopped for longer than `milliseconds` between two
    // offers (a busy machine can hold this thread up): to a reader, each
    // such pause ends one burst of changes and starts the next.
    int floodPausesOver(int milliseconds) const;

    // True while a reader's pipe is being answered (a drip or an endless
    // write under way): the reader has not given up yet.
    bool isAnswering() const;

    static QByteArray textType() { return QByteArrayLiteral("text/plain;charset=utf-8"); }
    // `count` made-up types of `length` bytes each, as a hostile owner offers them.
    static QList<QByteArray> junkTypes(int count, int length)
    {
        QList<QByteArray> types;
        for (int i = 0; i < count; ++i) {
            QByteArray type = "application/x-junk-" + QByteArray::number(i) + '-';
            types.append(type + QByteArray(std::max<qsizetype>(0, length - type.size()), 'j'));
        }
        return types;
    }

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace vorlen::test
