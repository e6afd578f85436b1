#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QString>

namespace vorlen {

class PublishedClips;

// The line the shelf shows while the history holds clips sealed with a key
// this keyring lacks (a keyring reset since they were saved): how many, and
// what brings them back. A paste refused for one of them says why on the
// same line for a few seconds. Display-free; the shelf's root view paints it.
class SealedClipsNotice final : public QObject {
    Q_OBJECT
public:
    static constexpr double refusalSeconds = 5;

    SealedClipsNotice(const PublishedClips& published, Clock& clock, QObject* parent = nullptr);

    bool isShown() const { return m_count > 0 || m_refusing; }
    // The line now: the refusal while it lasts, else the count.
    QString text() const;
    bool isRefusal() const { return m_refusing; }
    // Says on the line, for refusalSeconds, why nothing was pasted.
    void refusePaste();

    static QString countText(qsizetype count);
    // Why a clip sealed with another key is not pasted: the line's and the error line's words.
    static QString pasteRefusalText();

signals:
    // What isShown() or text() answer changed.
    void changed();
    // A paste was refused; the line says why.
    void pasteRefused();

private:
    void setCount(qsizetype count);

    const PublishedClips& m_published;
    Clock& m_clock;
    qsizetype m_count = 0;
    bool m_refusing = false;
    TaskHandle m_refusalEnd;
};

} // namespace vorlen
