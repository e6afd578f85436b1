#pragma once

#include "platform/Date.h"
#include "store/order/ClipItemList.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorlen {

// What the store publishes, for those who show or follow its clips without
// changing them through it: the list as it stands, the error line (which
// capture, paste and the AI actions also write), how many clips this keyring
// cannot open, when the list was last read afresh, and the announcements of
// every change to those and to what sync brought. The store (ClipStore) is
// the one implementation; a view, the thumbnails or the undo steps hold this
// face and the parts they use, not the store.
class PublishedClips : public QObject {
    Q_OBJECT

public:
    virtual const ClipItemList& clips() const = 0;
    virtual const std::optional<QString>& lastErrorMessage() const = 0;
    virtual void setLastErrorMessage(const QString& message) = 0;
    virtual void clearLastErrorMessage() = 0;
    // How many published clips are sealed with a key this keyring lacks
    // (ClipItem::isSealedWithAnotherKey).
    virtual qsizetype sealedWithAnotherKeyCount() const = 0;
    virtual std::optional<Date> lastReloadCompletedAt() const = 0;

signals:
    // The published list was replaced; before it, what that replacement did
    // when the store knows it: ids that came in, left or took another place.
    // A replacement that does not say (a reload, a repair) announces
    // clipsReplaced: anything in the list may differ.
    void clipsChanged();
    void clipsInserted(const QList<QUuid>& ids);
    void clipsRemoved(const QList<QUuid>& ids);
    void clipsMoved(const QList<QUuid>& ids);
    void clipsReplaced();
    // A published clip's own fields changed where it stands (its title, its
    // favourite mark, its preview), with no change to the list.
    void clipChanged(const QUuid& id);
    // A clip's row leaves the database (any deletion, trim or remote
    // deletion), before the save that commits it: its fields and payloads can
    // still be read, so whatever was kept of it elsewhere can go too.
    void clipRemoved(const ClipItem& clip);
    // Clear History ran: what is kept of the history outside it can go.
    void historyCleared();
    void lastErrorMessageChanged();
    void sealedWithAnotherKeyCountChanged();
    // Sync's phase changed (ClipSyncControls::iCloudSyncPhase).
    void iCloudSyncPhaseChanged();
    // Sync changed clips' content (ClipSyncControls::cloudContentGeneration).
    void cloudContentGenerationChanged();
    // A search, or its sources, answered over the newest clips alone while
    // the launch's search texts were being made (ClipSearch): they are in
    // now, and the same search finds every clip.
    void searchTextsPrepared();

protected:
    explicit PublishedClips(QObject* parent = nullptr);
};

} // namespace vorlen
