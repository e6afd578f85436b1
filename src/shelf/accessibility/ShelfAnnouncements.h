#pragma once

#include "model/ClipCategory.h"
#include "shelf/core/ShelfEmptyState.h"
#include "shelf/core/ShelfHosting.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class QWidget;

namespace vorlen {

class SealedClipsNotice;
class ShelfDisplayedList;
class ShelfKeyboardController;

// What the shelf tells a screen reader of the changes the user makes while
// it is on screen, each once, without moving the reader's focus: the status
// line's report of an edit ("Deleted notes", "Moved notes to Work"), an
// undo or redo, a filter added or removed, how many clips a search finds,
// a folder that shows nothing (the message the shelf paints there) while
// its tab does not hold the keyboard (the tab says it then), and
// why a paste of a clip sealed with another key did nothing.
// The selected clip speaks for itself through the rail. One per showing,
// kept by the shelf's root view (`view`), whose empty state it reads.
class ShelfAnnouncements final : public QObject {
    Q_OBJECT
public:
    ShelfAnnouncements(QWidget& view, std::function<ShelfEmptyState()> emptyState, ShelfServices services,
        const ShelfDisplayedList& displayed, ShelfKeyboardController& keys, const SealedClipsNotice& sealedClips);

    // The sentence for a search's result count.
    static QString resultCountText(qsizetype count);
    // The sentence for what the shelf paints where no clip shows.
    static QString emptyStateSentence(const ShelfEmptyState& state);
    // The sentences for the filters added and removed between two token lists.
    static QStringList filterChangeTexts(const QList<ClipSearchToken>& before, const QList<ClipSearchToken>& after);

    // How long a search rests before its count is told (typing goes on meanwhile).
    static constexpr int resultCountDelayMs = 1000;

private:
    void say(const QString& text);
    void handleSearchChange();
    void tellResultCount();
    void tellEmptyFolder();
    bool showsNoClip() const;

    QWidget& m_view;
    ShelfKeyboardController& m_keys;
    std::function<ShelfEmptyState()> m_emptyState;
    ShelfServices m_services;
    const ShelfDisplayedList& m_displayed;
    QString m_status;
    QList<ClipSearchToken> m_tokens;
    QTimer m_countTimer;
    // The count last told for the search going on.
    std::optional<qsizetype> m_toldCount;
};

} // namespace vorlen
