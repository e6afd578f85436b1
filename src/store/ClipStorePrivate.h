#pragma once

#include "store/ClipSearchColumn.h"
#include "store/ClipStore.h"
#include "store/PayloadFiles.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace vorlen {

// The store's state, private to its own files.
struct ClipStore::Private {
    Private(PayloadVault& vault, UserPreferences& preferences, Clock& clock, CloudSyncCoordinatorFactory cloudSyncFactory,
        bool inMemory, QString ownBundleIdentifier)
        : vault(vault)
        , preferences(preferences)
        , clock(clock)
        , cloudSyncFactory(std::move(cloudSyncFactory))
        , inMemory(inMemory)
        , ownBundleIdentifier(std::move(ownBundleIdentifier))
        , payloadFiles(std::make_unique<PayloadFiles>(vault))
    {
    }

    PayloadVault& vault;
    UserPreferences& preferences;
    Clock& clock;
    CloudSyncCoordinatorFactory cloudSyncFactory;
    bool inMemory = false;

    ClipItemList clips;
    std::optional<QString> lastErrorMessage;
    ICloudSyncPhase iCloudSyncPhase;
    bool iCloudSyncConfigured = false;
    QString ownBundleIdentifier;
    bool usesRecoveryStore = false;
    bool cloudSyncSetupFailed = false;
    std::shared_ptr<ICloudDriveSyncCoordinating> cloudSync;
    qint64 cloudContentGeneration = 0;
    QSet<QUuid> cloudChangedClipIDs;
    std::shared_ptr<ModelContainer> container;
    std::unique_ptr<ModelContext> context;
    TaskHandle pendingInteractionSaveTask;
    QString pendingInteractionSaveReason = QStringLiteral("interaction");
    std::optional<Date> lastReloadCompletedAt;
    std::unique_ptr<PayloadFiles> payloadFiles;
    // The check's work on its thread: it uses the vault, so the store waits for it before going.
    QFuture<PayloadCheckReport> payloadCheckWork;
    std::function<void(const char*)> crashPointHook;

    // Derived per-clip data that lives as long as the store: rebuilt when its
    // inputs change, pruned to the published clips on every reload.
    ClipSearchColumn searchColumn;
    // Folds the launch list's search texts a slice at a time, after the
    // shelf was first shown, so that the first keystroke finds them made.
    TaskHandle searchTextTask;
    qsizetype searchTextSlicesLeft = 0;
    // The next clip to fold, in the list of this generation.
    qsizetype searchTextNext = 0;
    quint64 searchTextGeneration = 0;
    // Clips whose text key was read from their files (their row predates the
    // stored key) and not saved yet; the launch saves them.
    QSet<QUuid> learntTextKeys;
    // A key of an earlier build (the text itself) was sealed into a digest:
    // the file still holds the text until it is rebuilt.
    bool earlierTextKeysSealed = false;
    // The clock time after which a capture looks for expired tombstones.
    double nextTombstoneExpiry = 0;
    // The user deleted clips or a folder: the save that removes them also
    // gives their room back and empties the log, whatever their size.
    bool deletionToReclaim = false;
    // Counts replacements of the published list.
    quint64 clipsGeneration = 0;
    // What a capture needs to know of the published list without walking it:
    // that it is in order, how many live clips the history holds and whether
    // it carries removed rows. True while the list and every clip's place in
    // it are as they were when it was counted.
    struct ListFacts {
        quint64 clipsGeneration = 0;
        quint64 placementRevision = 0;
        qsizetype liveHistoryCount = 0;
        qsizetype removedCount = 0;
    };
    std::optional<ListFacts> listFacts;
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
    std::optional<LastSearch> lastSearch;
};

} // namespace vorlen
