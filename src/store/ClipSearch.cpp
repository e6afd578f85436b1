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
#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/PasteboardTypes.h"
#include "platform/persistence/ModelContainer.h"
#include "platform/persistence/ModelContext.h"
#include "store/database/ClipDatabase.h"
#include "store/ClipList.h"
#include "store/order/ClipOrdering.h"
#include "store/search/ClipSearchPreparation.h"
#include "store/SecretScreening.h"

#include <QDir>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace vorlen {

ClipSearch::ClipSearch(const ClipList& list, ClipDatabase& database, Clock& clock, std::function<void()> textsPrepared)
    : m_list(list)
    , m_database(database)
    , m_clock(clock)
    , m_textsPrepared(std::move(textsPrepared))
{
}

ClipSearch::~ClipSearch() = default;

void ClipSearch::prepareAfterLaunch()
{
    // A launch in parts walked the boxes as it read them: what is left (rows
    // read at once when a part of the store could not wait) is walked now.
    if (preparing()) {
        if (!m_preparation->finished())
            m_walkTask = m_clock.schedule(preparationWalkGap, [this] { walkBoxes(preparationWalkRows); });
        return;
    }
    if (startPreparation())
        m_walkTask = m_clock.schedule(preparationWalkDelay, [this] { walkBoxes(preparationWalkRows); });
}

void ClipSearch::prepareDuringLaunch(qsizetype newest)
{
    m_rowsWhilePreparing = newest;
    startPreparation();
}

bool ClipSearch::startPreparation()
{
    if (!m_database.isOpen() || m_database.inMemory() || m_preparation)
        return false;
    // Only boxes left in the file are worth a thread.
    if (std::none_of(m_list.inHand().cbegin(), m_list.inHand().cend(), [](const ClipItemPtr& clip) { return clip->hasSealedValuesPending(); }))
        return false;
    m_preparation = std::make_unique<ClipSearchPreparation>(m_database.context().boxReader(ClipItem::recordType()), [this] {
        // On the preparing thread: the main thread takes the rows.
        QMetaObject::invokeMethod(&m_events, [this] {
            // A search answered without them is asked again.
            if (takePreparedTexts() && std::exchange(m_answeredWithoutPreparedTexts, false) && m_textsPrepared)
                m_textsPrepared();
        }, Qt::QueuedConnection);
    });
    m_walkedUpTo = 0;
    return true;
}

bool ClipSearch::preparing() const
{
    return m_preparation && !m_preparation->taken();
}

std::optional<std::optional<qint64>> ClipSearch::walkSomeBoxes(qsizetype rows)
{
    ClipSearchPreparation& preparation = *m_preparation;
    const Expected<std::optional<qint64>> last = m_database.context().walkPendingBoxes(ClipItem::recordType(), m_walkedUpTo,
        rows, [&preparation](const PersistentModel& record, QByteArrayView box, std::optional<QByteArrayView> binding) {
            preparation.add(static_cast<const ClipItem&>(record), box, binding);
        });
    if (!last) {
        // The searches fold what the preparation lacks from the clips themselves.
        qCWarning(lcStore) << "the boxes for the search texts could not be read:" << last.error().description();
        preparation.finish();
        return std::nullopt;
    }
    return *last;
}

void ClipSearch::walkLaunchPart(qint64 readUpTo, qsizetype rows)
{
    // The parts read so far, `rows` at a time as they were read: their boxes
    // are copied while the pages are warm, and folded on the preparation's
    // threads while the launch reads on, so the launch's end has few of the
    // history's boxes to walk.
    while (preparing() && !m_preparation->finished() && m_walkedUpTo < readUpTo) {
        const std::optional<std::optional<qint64>> last = walkSomeBoxes(rows);
        if (!last || !*last)
            return;
        m_walkedUpTo = **last;
        m_preparation->handOver();
    }
}

void ClipSearch::walkBoxes(qsizetype rows)
{
    m_walkTask = TaskHandle();
    if (!preparing() || m_preparation->finished())
        return;
    const std::optional<std::optional<qint64>> last = walkSomeBoxes(rows);
    if (!last)
        return;
    if (!*last) {
        m_preparation->finish(listState());
        return;
    }
    m_walkedUpTo = **last;
    m_preparation->handOver();
    m_walkTask = m_clock.schedule(preparationWalkGap, [this] { walkBoxes(preparationWalkRows); });
}

ClipSearchPreparation::ListState ClipSearch::listState() const
{
    // Clips whose boxes are open already (new, changed or shown since the
    // launch) are folded here: the thread can read no clip.
    ClipSearchPreparation::ListState list { {}, {}, m_list.generation(), 0 };
    list.rows.reserve(size_t(m_list.inHand().size()));
    for (const ClipItemPtr& clip : m_list.inHand()) {
        ClipSearchColumn::ListRow row { clip->revision(), &clip->categoryRaw() };
        if (!clip->hasSealedValuesPending()) {
            row.folded = qint32(list.folded.size());
            list.folded.push_back({ ClipSearchIndex::foldedOwnText(*clip).toUtf8(),
                { { clip->sourceName(), clip->sourceBundleIdentifier() }, clip->kindRaw() } });
        }
        list.rows.push_back(row);
    }
    list.latestRevision = ClipItem::latestRevision();
    return list;
}

bool ClipSearch::takePreparedTexts()
{
    // While a launch reads the rest, the preparation has only the parts
    // read so far.
    if (!preparing() || m_list.restToCome())
        return false;
    std::optional<ClipSearchColumn> made = m_preparation->take();
    if (!made)
        return false;
    // The preparation stays until the store goes: its thread may still be
    // on its way out (or, in a test, not yet begun), and is joined then.
    if (made->mirrors(m_list.inHand(), m_list.generation(), ClipItem::latestRevision()))
        m_searchColumn = std::move(*made);
    else
        m_searchColumn.adoptEarlierRows(made->releaseRows());
    // Laid out now, copying: the first keystroke then only scans. Clips
    // changed since their boxes were copied are folded here.
    layOutColumn();
    m_lastSearch.reset();
    // The boxes' copies and the rows the threads made are freed by now, in
    // the threads' own heaps too.
    returnFreedMemory();
    return true;
}

void ClipSearch::layOutColumn()
{
    if (!m_searchColumn.mirrors(m_list.inHand(), m_list.generation(), ClipItem::latestRevision())) {
        m_searchColumn.layOut(m_list.inHand(), m_list.generation());
        returnFreedMemoryLater();
    }
}

void ClipSearch::returnFreedMemoryLater()
{
    // The column a layout replaced is freed by now. Its pages go back once
    // the keystrokes pause, not inside the one that laid the column out;
    // each layout puts the pause off again.
    m_returnFreedTask = m_clock.schedule(freedMemoryDelay, [] { returnFreedMemory(); });
}

bool ClipSearch::layOutForSearch()
{
    takePreparedTexts();
    if (!preparing()) {
        layOutColumn();
        return true;
    }
    // The launch's texts are still being made beside the main thread: a
    // keystroke neither waits for them nor makes them itself (a large
    // history's boxes take the main thread most of a second). It answers
    // over the newest clips, which cost a few folds at most (those the shelf
    // showed are copied), and the search is asked again once the texts are
    // in (m_textsPrepared).
    const ClipItemList& clips = m_list.inHand();
    m_searchColumn.layOut(clips, m_list.generation(), 0);
    const qsizetype newest = std::min(m_rowsWhilePreparing, clips.size());
    if (m_searchColumn.rowCount() < newest)
        m_searchColumn.layOut(clips, m_list.generation(), newest - m_searchColumn.rowCount());
    if (m_searchColumn.mirrors(clips, m_list.generation(), ClipItem::latestRevision()))
        return true;
    m_answeredWithoutPreparedTexts = true;
    return false;
}

const QList<ClipSearchColumn::Source>& ClipSearch::sourceApps()
{
    layOutForSearch();
    return m_searchColumn.sources();
}

QStringList ClipSearch::searchTokens(const QString& text)
{
    return ClipSearchIndex::words(text);
}

void ClipSearch::scheduleSearchTextFolding()
{
    // Searches lay out what is missing themselves, so a keystroke before the
    // last slice still sees every clip; the slices only take that cost off
    // the first keystroke after a showing. While a launch reads the rest of
    // the history, the launch's own preparation lays it out after the read.
    if (m_list.restToCome() || m_list.inHand().isEmpty())
        return;
    // A list that keeps changing starts the layout over (copying the rows
    // of unchanged clips); twice the slices of one pass is where the slices
    // give up and leave the rest to the first keystroke.
    m_searchTextSlicesLeft = 2 * (m_list.inHand().size() / searchTextSliceSize + 1);
    m_searchTextTask = m_clock.schedule(searchTextSliceDelay, [this] { foldSearchTextSlice(); });
}

void ClipSearch::releaseSearchColumn()
{
    m_searchTextTask = TaskHandle();
    m_searchColumn = ClipSearchColumn();
    m_lastSearch.reset();
}

void ClipSearch::releaseCachedPages()
{
    m_database.context().container().releaseCachedPages();
}

void ClipSearch::foldSearchTextSlice()
{
    // The launch's texts spare the slices every box: while they are being
    // made, the slices wait for them.
    if (preparing()) {
        if (--m_searchTextSlicesLeft > 0)
            m_searchTextTask = m_clock.schedule(searchTextSliceGap, [this] { foldSearchTextSlice(); });
        return;
    }
    ClipSearchColumn& column = m_searchColumn;
    const bool mirrored = column.mirrors(m_list.inHand(), m_list.generation(), ClipItem::latestRevision());
    const bool done = mirrored || column.layOut(m_list.inHand(), m_list.generation(), searchTextSliceSize);
    if (done && !mirrored)
        returnFreedMemoryLater();
    if (!done && --m_searchTextSlicesLeft > 0)
        m_searchTextTask = m_clock.schedule(searchTextSliceGap, [this] { foldSearchTextSlice(); });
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
    const bool narrows = last && last->clipsGeneration == m_list.generation() && last->clipCount == m_list.inHand().size()
        && last->clipRevision == latestRevision && folded.startsWith(last->foldedQuery) && last->folderID == folder.id
        && last->tokens == tokens && last->searchesAllFolders == searchesAllFolders && last->folderNames == folderNames;
    std::vector<quint32> rows;
    bool wholeList = true;
    if (narrows) {
        rows = std::move(last->hits);
    } else if (words.isEmpty()) {
        rows.resize(size_t(m_list.inHand().size()));
        std::iota(rows.begin(), rows.end(), quint32(0));
    }
    last.reset();

    if (!words.isEmpty()) {
        ClipSearchColumn& column = m_searchColumn;
        wholeList = layOutForSearch();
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
        // So is each distinct label (an application and a kind).
        const QList<QByteArray>& labels = column.foldedLabels();
        std::vector<std::vector<bool>> labelHolds(size_t(words.size()), std::vector<bool>(size_t(labels.size())));
        for (qsizetype slot = 0; slot < labels.size(); ++slot) {
            for (qsizetype w = 0; w < words.size(); ++w)
                labelHolds[size_t(w)][size_t(slot)] = labels[slot].contains(utf8Words[w]);
        }
        for (qsizetype w = 0; w < words.size(); ++w) {
            if (w == 0 && !narrows)
                rows = column.rowsHolding(utf8Words[w], folderHolds[size_t(w)], labelHolds[size_t(w)]);
            else
                rows = column.rowsHolding(utf8Words[w], rows, folderHolds[size_t(w)], labelHolds[size_t(w)]);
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
    // An answer that keeps every clip (a history without a query, the
    // common showing) is the published list itself, shared rather than
    // copied: a shelf holds its answer while hidden, and a copy of a large
    // history's list would stay beside the list for nothing. Rows hold every
    // clip, in order, only when there are as many as clips.
    const ClipItemList& clips = m_list.inHand();
    bool everyClipSoFar = rows.size() == size_t(clips.size());
    ClipItemList result;
    for (const quint32 row : rows) {
        const ClipItemPtr& clip = clips[row];
        if ((!searchesAllFolders && clip->categoryRaw() != folder.id) || (!tokens.isEmpty() && !chipsMatch(*clip))) {
            if (std::exchange(everyClipSoFar, false)) {
                result.reserve(qsizetype(rows.size()));
                result.append(clips.first(qsizetype(hits.size())));
            }
            continue;
        }
        hits.push_back(row);
        if (!everyClipSoFar)
            result.append(clip);
    }
    if (everyClipSoFar)
        result = clips;
    // Hits among the newest clips alone are no start for the next keystroke:
    // the one after the launch's texts came looks at every clip.
    if (wholeList) {
        last = LastSearch { folded, folder.id, tokens, searchesAllFolders, folderNames, m_list.generation(),
            m_list.inHand().size(), latestRevision, std::move(hits) };
    }
    return result;
}

} // namespace vorlen
