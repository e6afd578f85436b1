#pragma once

#include "model/ClipCategory.h"
#include "platform/Clock.h"
#include "store/ClipItemList.h"
#include "store/ClipSearchColumn.h"
#include "store/ClipSearchIndex.h"
#include "store/ClipStoreHost.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vorlen {

class ClipSearchPreparation;
struct ClipStoreState;

// Search over the published clips: the column of their folded texts the
// searches scan, the narrowing of the last search's hits as a query grows,
// and the laying out of that column a slice at a time after a showing.
//
// A part of the store: it reads the store's published list. Reached as
// `ClipStore::search()`.
class ClipSearch {
public:
    explicit ClipSearch(ClipStoreState& state);
    ~ClipSearch();
    ClipSearch(const ClipSearch&) = delete;
    ClipSearch& operator=(const ClipSearch&) = delete;

    ClipItemList searchClips(const ClipCategory& folder, const QString& query,
        const QList<ClipSearchToken>& tokens, bool searchesAllFolders,
        const QHash<QString, QString>& folderNames);
    static QStringList searchTokens(const QString& text);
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
    // Has the launch's read hand the boxes it walks past to a thread that
    // folds their texts, so that the first search after a launch finds the
    // column made (see ClipSearchPreparation). Before the launch's read.
    void prepareFromLaunchRead();
    // Whether the texts the launch's read prepared were taken into the column.
    bool launchTextsPrepared() const { return m_launchTextsPrepared; }
    // The shelf is away: the last search's hits go. The column stays: it is
    // the one copy of the folded texts, and making it again at the next
    // showing would cost the first keystroke every box of the history.
    void releaseLastSearch();
    // Rows of the column laid out so far, and texts it folded.
    qsizetype searchColumnRows() const { return m_searchColumn.rowCount(); }
    quint64 searchColumnFolds() const { return m_searchColumn.foldCount(); }
    // The database pages a pass over the whole history (the payload check,
    // a showing) left cached: the copies that follow touch only a few.
    void releaseCachedPages();

private:
    void foldSearchTextSlice();
    // The launch's texts into the column, once made; with `help`, made now
    // where no thread has taken them yet.
    void takePreparedTexts(bool help);
    bool preparing() const { return m_preparation && !m_launchTextsPrepared; }

    ClipStoreState* d;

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
    std::shared_ptr<ClipSearchPreparation> m_preparation;
    bool m_launchTextsPrepared = false;
};

} // namespace vorlen
