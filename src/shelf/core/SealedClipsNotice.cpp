/*
 * Keeps the text of one line: the standing count of sealed clips, or for a while a paste refusal
 * in its place. Both a new count and a refusal's start and end emit changed(), after which text()
 * gives the current wording.
 */
#include "shelf/core/SealedClipsNotice.h"

#include "store/PublishedClips.h"
#include "ui/look/NumberFormat.h"

#include <QPointer>

namespace vorlen {

SealedClipsNotice::SealedClipsNotice(const PublishedClips& published, Clock& clock, QObject* parent)
    : QObject(parent)
    , m_published(published)
    , m_clock(clock)
    , m_count(published.sealedWithAnotherKeyCount())
{
    connect(&published, &PublishedClips::sealedWithAnotherKeyCountChanged, this,
        [this] { setCount(m_published.sealedWithAnotherKeyCount()); });
}

QString SealedClipsNotice::countText(qsizetype count)
{
    if (count == 1)
        return QStringLiteral("1 clip is sealed with a key this keyring does not hold. Restore or import that key to open it.");
    return QStringLiteral("%1 clips are sealed with a key this keyring does not hold. Restore or import that key to open them.")
        .arg(formattedCount(count));
}

QString SealedClipsNotice::pasteRefusalText()
{
    return QStringLiteral(
        "Nothing was pasted: this clip is sealed with a key this keyring does not hold. Restore or import that key to open it.");
}

QString SealedClipsNotice::text() const
{
    // The refusal wins over the count; a count that changes meanwhile is stored and shows once the
    // refusal ends.
    if (m_refusing)
        return pasteRefusalText();
    return m_count > 0 ? countText(m_count) : QString();
}

void SealedClipsNotice::refusePaste()
{
    m_refusing = true;
    // The scheduled call may come after the notice is gone, so it holds a guarded pointer instead
    // of this.
    QPointer<SealedClipsNotice> self(this);
    m_refusalEnd = m_clock.schedule(refusalSeconds, [self] {
        if (!self)
            return;
        self->m_refusing = false;
        emit self->changed();
    });
    // m_refusing is already set, so listeners to either signal read the refusal.
    emit changed();
    emit pasteRefused();
}

void SealedClipsNotice::setCount(qsizetype count)
{
    if (count == m_count)
        return;
    m_count = count;
    emit changed();
}

} // namespace vorlen
