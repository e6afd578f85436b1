#pragma once

#include "model/ClipCategory.h"

#include <QList>
#include <QObject>
#include <QTimer>

namespace vorlen {

class ShelfController;
class ShelfKeyboardController;
class ShelfView;

// What the shelf tells a screen reader of the changes the user makes while
// it is on screen, each once, without moving the reader's focus: the status
// line's report of an edit ("Deleted notes", "Moved notes to Work"), an
// undo or redo, a filter added or removed, how many clips a search finds,
// and a folder that shows nothing (the message the shelf paints there).
// The selected clip speaks for itself through the rail. One per showing.
class ShelfAnnouncements final : public QObject {
    Q_OBJECT
public:
    ShelfAnnouncements(ShelfView& view, ShelfController& shelf, ShelfKeyboardController& keys);

    // The sentence for a search's result count.
    static QString resultCountText(qsizetype count);
    // The sentences for the filters added and removed between two token lists.
    static QStringList filterChangeTexts(const QList<ClipSearchToken>& before, const QList<ClipSearchToken>& after);

    // How long a search rests before its count is told (typing goes on meanwhile).
    static constexpr int resultCountDelayMs = 700;

private:
    void say(const QString& text);
    void handleSearchChange();
    void tellResultCount();
    void tellEmptyFolder();

    ShelfView& m_view;
    ShelfController& m_shelf;
    QString m_status;
    QList<ClipSearchToken> m_tokens;
    QTimer m_countTimer;
};

} // namespace vorlen
