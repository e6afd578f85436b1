#pragma once

#include "cards/ClipCardActions.h"
#include "model/ClipCategory.h"
#include "platform/Date.h"
#include "store/ClipItemList.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorlen {

class ClipStore;
class ClipboardMonitor;
class Clock;
class IntelligenceActing;
class Pasteboard;
class SystemAppearance;
class ThumbnailService;
class UserPreferences;

// The change notices of the application state that the shelf follows. The
// state forwards its own signals here; a test emits them by hand.
class ShelfHostSignals final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void selectedCategoryChanged();
    // The search text or its tokens.
    void searchChanged();
    void selectedClipIDChanged();
    void shelfPresentationIDChanged();
    void undoStacksChanged();
    void intelligenceResultChanged();
    void intelligenceInProgressClipIDChanged();
};

// What the shelf uses of the application state, which lives above the views:
// its services, the published selection and search, and the operations the
// shelf's actions end in. The application state implements it.
class ShelfHosting {
public:
    virtual ~ShelfHosting() = default;

    virtual ClipStore& store() = 0;
    virtual UserPreferences& preferences() = 0;
    virtual ThumbnailService& thumbnailService() = 0;
    virtual ClipboardMonitor& monitor() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual Clock& clock() = 0;
    virtual SystemAppearance& appearance() = 0;
    virtual IntelligenceActing& intelligence() = 0;
    virtual ShelfHostSignals& shelfHostSignals() = 0;
    // What the cards' popovers use (the pasteboard, the map tiles).
    virtual ClipCardServices cardServices() = 0;

    virtual const ClipCategory& selectedCategory() const = 0;
    virtual void setSelectedCategory(const ClipCategory& category) = 0;
    virtual const QString& searchText() const = 0;
    virtual void setSearchText(const QString& text) = 0;
    virtual const QList<ClipSearchToken>& searchTokens() const = 0;
    virtual void setSearchTokens(const QList<ClipSearchToken>& tokens) = 0;
    virtual std::optional<QUuid> selectedClipID() const = 0;
    virtual void setSelectedClipID(std::optional<QUuid> id) = 0;
    virtual QUuid shelfPresentationID() const = 0;
    virtual void setLastShelfScrollActivityAt(std::optional<Date> date) = 0;
    virtual ClipItemList fetchVisibleClips() = 0;

    virtual void pasteClip(ClipItemPtr clip) = 0;
    virtual void deleteClip(ClipItemPtr clip) = 0;
    virtual void renameClip(ClipItemPtr clip, const QString& title) = 0;
    virtual void moveClip(ClipItemPtr clip, const ClipCategory& folder, bool selectFolder) = 0;
    virtual void showCopiedFeedback() = 0;
    virtual void hideShelf() = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    // Whether undo and redo have a step to take (the keys pass Ctrl+Z on otherwise).
    virtual bool canUndo() const = 0;
    virtual bool canRedo() const = 0;
};

} // namespace vorlen
