// Search over the published clips, and the laying out of their texts after a showing.
#include "store/ClipSearch.h"

#include "model/ClipFingerprinting.h"
#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/ModelSchema.h"
#include "model/PayloadVault.h"
#include "model/TextDecoding.h"
#include "model/UserPreferences.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "platform/PasteboardTypes.h"
#include "store/ClipOrdering.h"
#include "store/ClipStoreState.h"
#include "store/SecretScreening.h"

#include <QDir>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vorlen {

ClipSearch::ClipSearch(ClipStoreState& state)
    : d(&state)
{
}

QStringList ClipSearch::searchTokens(const QString& text)
{
    return ClipSearchIndex::words(text);
}

void ClipSearch::scheduleSearchTextFolding()
{
    // Searches lay out what is missing themselves, so a keystroke before the
    // last slice still sees every clip; the slices only take that cost off
    // the first keystroke after a showing.
    if (d->clips.isEmpty())
        return;
    // A list that keeps changing starts the layout over (copying the rows
    // of unchanged clips); twice the slices of one pass is where the slices
    // give up and leave the rest to the first keystroke.
    m_searchTextSlicesLeft = 2 * (d->clips.size() / searchTextSliceSize + 1);
    m_searchTextTask = d->clock.schedule(searchTextSliceDelay, [this] { foldSearchTextSlice(); });
}

void ClipSearch::releaseSearchColumn()
{
    m_searchTextTask = TaskHandle();
    m_searchColumn = ClipSearchColumn();
    m_lastSearch.reset();
}

void ClipSearch::releaseCachedPages()
{
    d->context->container().releaseCachedPages();
}

void ClipSearch::foldSearchTextSlice()
{
    ClipSearchColumn& column = m_searchColumn;
    const bool done = column.mirrors(d->clips, d->clipsGeneration, ClipItem::latestRevision())
        || column.layOut(d->clips, d->clipsGeneration, searchTextSliceSize);
    if (!done && --m_searchTextSlicesLeft > 0)
        m_searchTextTask = d->clock.schedule(searchTextSliceGap, [this] { foldSearchTextSlice(); });
}

ClipItemList ClipSearch::searchClips(const ClipCategory& folder, const QString& query,
    const QList<ClipSearchToken>& tokens, bool searchesAllFolders, const QHash<QString, QString>& folderNames)
{
    const QString folded = ClipSearchIndex::fold(query);
    const QStringList words = searchTokens(folded);
    const quint64 latestRevision = ClipItem::latestRevision();
    // A query that extends the previous one matches a subset of its hits
    // (every word is a prefix or a copy of a word it had), so only those are
    // looked at again; their order is the list's.
    std::optional<LastSearch>& last = m_lastSearch;
    const bool narrows = last && last->clipsGeneration == d->clipsGeneration && last->clipCount == d->clips.size()
        && last->clipRevision == latestRevision && folded.startsWith(last->foldedQuery) && last->folderID == folder.id
        && last->tokens == tokens && last->searchesAllFolders == searchesAllFolders && last->folderNames == folderNames;
    std::vector<quint32> rows;
    if (narrows) {
        rows = std::move(last->hits);
    } else if (words.isEmpty()) {
        rows.resize(size_t(d->clips.size()));
        std::iota(rows.begin(), rows.end(), quint32(0));
    }
    last.reset();

    if (!words.isEmpty()) {
        ClipSearchColumn& column = m_searchColumn;
        if (!column.mirrors(d->clips, d->clipsGeneration, latestRevision))
            column.layOut(d->clips, d->clipsGeneration);
        // Folder names are folded once per search; a word in a clip's folder
        // name needs no look at the clip's own text.
        const QStringList& folderIDs = column.folderIDs();
        QList<QByteArray> utf8Words;
        for (const QString& word : words)
            utf8Words.append(word.toUtf8());
        std::vector<std::vector<bool>> folderHolds(size_t(words.size()), std::vector<bool>(size_t(folderIDs.size())));
        for (qsizetype slot = 0; slot < folderIDs.size(); ++slot) {
            const QString& folderID = folderIDs[slot];
            const auto name = folderNames.constFind(folderID);
            const QString foldedName = ClipSearchIndex::fold(
                name != folderNames.cend() ? *name : ClipCategory::fallback(folderID).displayName);
            for (qsizetype w = 0; w < words.size(); ++w)
                folderHolds[size_t(w)][size_t(slot)] = foldedName.contains(words[w]);
        }
        for (qsizetype w = 0; w < words.size(); ++w) {
            if (w == 0 && !narrows)
                rows = column.rowsHolding(utf8Words[w], folderHolds[size_t(w)]);
            else
                rows = column.rowsHolding(utf8Words[w], rows, folderHolds[size_t(w)]);
        }
    }

    auto chipsMatch = [&](const ClipItem& clip) {
        return std::all_of(tokens.cbegin(), tokens.cend(), [&](const ClipSearchToken& token) {
            switch (token.scope) {
            case ClipSearchToken::Scope::kind:
                return clip.kindRaw() == token.value;
            case ClipSearchToken::Scope::category:
                return clip.categoryRaw() == token.value;
            case ClipSearchToken::Scope::source:
                if (clip.sourceBundleIdentifier() && *clip.sourceBundleIdentifier() == token.value)
                    return true;
                return clip.sourceName() == token.value;
            }
            return false;
        });
    };
    std::vector<quint32> hits;
    hits.reserve(rows.size());
    ClipItemList result;
    result.reserve(qsizetype(rows.size()));
    for (const quint32 row : rows) {
        const ClipItemPtr& clip = d->clips[row];
        if (!searchesAllFolders && clip->categoryRaw() != folder.id)
            continue;
        if (!tokens.isEmpty() && !chipsMatch(*clip))
            continue;
        hits.push_back(row);
        result.append(clip);
    }
    last = LastSearch { folded, folder.id, tokens, searchesAllFolders, folderNames, d->clipsGeneration,
        d->clips.size(), latestRevision, std::move(hits) };
    return result;
}

} // namespace vorlen
