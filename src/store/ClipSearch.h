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
// and the folding of the texts a slice at a time after a launch.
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
    // Folds the clips' search texts a slice at a time, so that the first
    // keystroke does not: asked for once the shelf, where searches are typed,
    // has been shown (a run that never shows it never holds them). The clips
    // of one slice, the pause before the first (which leaves the first frames
    // to the window) and between two slices (which leaves room for input).
    void scheduleSearchTextFolding();
    static constexpr qsizetype searchTextSliceSize = 1000;
    static constexpr double searchTextSliceDelay = 0.5;
    static constexpr double searchTextSliceGap = 0.005;
    // The shelf is away: the column the searches scan goes with its other
    // caches. Each clip keeps its folded text, so the next search only lays
    // the column out again, and a hidden shelf holds the texts once.
    void releaseSearchColumn();
    // The database pages a pass over the whole history (the payload check,
    // a showing) left cached: the copies that follow touch only a few.
    void releaseCachedPages();

private:
    void foldSearchTextSlice();

    ClipStoreState* d;

    // Derived per-clip data that lives as long as the store: rebuilt when its
    // inputs change, pruned to the published clips on every reload.
    ClipSearchColumn m_searchColumn;
    // Folds the launch list's search texts a slice at a time, after the
    // shelf was first shown, so that the first keystroke finds them made.
    TaskHandle m_searchTextTask;
    qsizetype m_searchTextSlicesLeft = 0;
    // The next clip to fold, in the list of this generation.
    qsizetype m_searchTextNext = 0;
    quint64 m_searchTextGeneration = 0;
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
