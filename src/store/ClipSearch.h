#pragma once

#include "model/ClipCategory.h"
#include "platform/Clock.h"
#include "store/order/ClipItemList.h"
#include "store/ClipList.h"
#include "store/search/ClipSearchColumn.h"
#include "store/search/ClipSearchIndex.h"
#include "store/search/ClipSearchPreparation.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorlen {

class ClipDatabase;

// Search over the published clips: the column of their folded texts the
// searches scan, the narrowing of the last search's hits as a query grows,
// and the laying out of that column a slice at a time after a showing.
//
// A part of the store: it reads the store's published list as it stands
// (ClipList::inHand), and never waits for the rest of a launch's history:
// a search typed before the rest arrive finds what the shelf shows, the
// newest clips, and the shelf searches again when the whole list is
// published (clipsReplaced). Nor does a search wait for the launch's texts
// (prepareAfterLaunch), or make them itself: until they are in, it answers
// over the newest clips (those a launch in parts published first), and
// `textsPrepared` is called once they are in, when a search or the sources
// answered without them, so that its asker searches again. Reached as
// `ClipStore::search()`.
class ClipSearch {
public:
    ClipSearch(const ClipList& list, ClipDatabase& database, Clock& clock, std::function<void()> textsPrepared);
    ~ClipSearch();
    ClipSearch(const ClipSearch&) = delete;
    ClipSearch& operator=(const ClipSearch&) = delete;

    ClipItemList searchClips(const ClipCategory& folder, const QString& query,
        const QList<ClipSearchToken>& tokens, bool searchesAllFolders,
        const QHash<QString, QString>& folderNames);
    static QStringList searchTokens(const QString& text);
    // The distinct applications the published clips came from, in list
    // order, as the search column holds them (laid out first if need be):
    // naming them costs no box of the history.
    const QList<ClipSearchColumn::Source>& sourceApps();
    // Once the launch is done: the main thread copies the boxes the launch
    // left in the file a part at a time, and a thread of their own folds
    // their texts (ClipSearchPreparation), so that the first search after a
    // launch finds the column made. The parts, the pause before the first
    // (which leaves the cores to the launch's first answer) and between two.
    void prepareAfterLaunch();
    // A launch that reads the history in parts starts the preparation with
    // its newest clips, and walks the parts' boxes as the parts are read
    // (walkLaunchPart: the rows up to the key `readUpTo`, `rows` at a time as
    // the parts read them); prepareAfterLaunch then walks what is left and
    // finishes it. Until the texts are in, searches look at the `newest`
    // clips the launch published first.
    void prepareDuringLaunch(qsizetype newest);
    void walkLaunchPart(qint64 readUpTo, qsizetype rows);
    static constexpr qsizetype preparationWalkRows = 32768;
    static constexpr double preparationWalkDelay = 0.25;
    static constexpr double preparationWalkGap = 0.0;
    // Whether the launch's preparation is under way: walked, folded, or
    // not yet taken into the column.
    bool preparing() const;
    // Lays the column of folded texts out a slice at a time, so that the
    // first keystroke does not: asked for once the shelf, where searches are
    // typed, has been shown (a run that never shows it never holds them).
    // The clips of one slice, the pause before the first (which leaves the
    // first frames to the window) and between two slices (which leaves room
    // for input).
    void scheduleSearchTextFolding();
    static constexpr qsizetype searchTextSliceSize = 1000;
    static constexpr double searchTextSliceDelay = 0.5;
    static constexpr double searchTextSliceGap = 0.005;
    // The shelf is away: the column the searches scan, the only copy of the
    // folded texts, goes with its other caches; a hidden shelf holds none.
    void releaseSearchColumn();
    // The shelf is away, but the column stays: made again at the next
    // showing, it would cost that showing's first keystroke every box of the
    // history. Only the last search's hits go.
    void releaseLastSearch() { m_lastSearch.reset(); }
    // Rows of the column laid out so far, and texts it folded.
    qsizetype searchColumnRows() const { return m_searchColumn.rowCount(); }
    quint64 searchColumnFolds() const { return m_searchColumn.foldCount(); }
    // The database pages a pass over the whole history (the payload check,
    // a showing) left cached: the copies that follow touch only a few.
    void releaseCachedPages();

private:
    void foldSearchTextSlice();
    // Copies one part of the boxes for the preparation, and finishes it
    // once none is left.
    void walkBoxes(qsizetype rows);
    // The launch's texts into the column, once made: whether they came now.
    bool takePreparedTexts();
    // The column a search scans laid out: false when it holds only the
    // newest clips, the launch's texts being still in the making.
    bool layOutForSearch();
    // The list as the preparation's thread lays the column out for it.
    ClipSearchPreparation::ListState listState() const;
    // The column holds every published clip.
    void layOutColumn();
    // A layout replaced the column: the pages it freed go back to the system
    // a moment after the last layout.
    void returnFreedMemoryLater();
    static constexpr double freedMemoryDelay = 1.0;

    const ClipList& m_list;
    ClipDatabase& m_database;
    Clock& m_clock;
    std::function<void()> m_textsPrepared;
    bool m_answeredWithoutPreparedTexts = false;
    // What a search looks at while the launch's texts are being made.
    qsizetype m_rowsWhilePreparing = 400;

    // Derived per-clip data that lives as long as the store: rebuilt when its
    // inputs change, pruned to the published clips on every reload.
    ClipSearchColumn m_searchColumn;
    // Lays the column out a slice at a time after a showing, so that the
    // first keystroke finds it made.
    TaskHandle m_searchTextTask;
    qsizetype m_searchTextSlicesLeft = 0;
    // The last search and its hits (rows of the published list): a keystroke
    // that only extends its query can only narrow them, as long as no clip
    // and no part of the list changed.
    struct LastSearch {
        QString foldedQuery;
        QString folderID;
        QList<ClipSearchToken> tokens;
        bool searchesAllFolders = false;
        QHash<QString, QString> folderNames;
        quint64 clipsGeneration = 0;
        qsizetype clipCount = 0;
        quint64 clipRevision = 0;
        std::vector<quint32> hits;
    };
    std::optional<LastSearch> m_lastSearch;
    // Receives the preparing thread's word on the main thread; declared
    // before the preparation, which is stopped first.
    QObject m_events;
    std::unique_ptr<ClipSearchPreparation> m_preparation;
    // The preparation made, when there are boxes to walk.
    bool startPreparation();
    // `rows` rows' boxes handed to the preparation from m_walkedUpTo on: the
    // last key walked (none when no row was left); nothing when the walk
    // failed, which finishes the preparation.
    std::optional<std::optional<qint64>> walkSomeBoxes(qsizetype rows);
    TaskHandle m_walkTask;
    TaskHandle m_returnFreedTask;
    qint64 m_walkedUpTo = 0;
};

} // namespace vorlen
