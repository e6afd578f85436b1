#pragma once

#include "model/ClipCategory.h"
#include "platform/Clock.h"
#include "store/ClipItemList.h"
#include "store/ClipSearchColumn.h"
#include "store/ClipSearchIndex.h"
#include "store/ClipStoreHost.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vorlen {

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
    // The shelf is away: the column the searches scan, the only copy of the
    // folded texts, goes with its other caches; a hidden shelf holds none.
    void releaseSearchColumn();
    // Rows of the column laid out so far, and texts it folded.
    qsizetype searchColumnRows() const { return m_searchColumn.rowCount(); }
    quint64 searchColumnFolds() const { return m_searchColumn.foldCount(); }
    // The database pages a pass over the whole history (the payload check,
    // a showing) left cached: the copies that follow touch only a few.
    void releaseCachedPages();

private:
    void foldSearchTextSlice();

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
};

} // namespace vorlen
