#pragma once

#include "ai/IntelligenceActing.h"
#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardParser.h"
#include "model/ClipItem.h"
#include "model/FolderList.h"
#include "model/PayloadVault.h"
#include "model/UserPreferences.h"
#include "platform/MemoryDefaultsStore.h"
#include "previews/ThumbnailService.h"
#include "shelf/ShelfHosting.h"
#include "store/ClipStore.h"
#include "support/FakeDesktopSettings.h"
#include "support/FakeFrontmostApplication.h"
#include "support/ManualClock.h"
#include "support/MemoryKeychain.h"
#include "support/MemoryPasteboard.h"
#include "support/TempHome.h"
#include "support/store/TextCapture.h"
#include "ui/SystemAppearance.h"

#include <gtest/gtest.h>

namespace vorlen::test {

// The application state as the shelf sees it, over real parts where they run
// here (a database file in a temporary home, the vault, the thumbnail
// service, capture over a memory clipboard) and a manual clock. The shelf's
// operations are carried out plainly and recorded.
class FakeShelfHost final : public ShelfHosting, public IntelligenceActing {
    // Declared first: the members below are made over it.
    ManualClock m_manualClockStorage { Date { 800000000.0 } };

public:
    TempHome home;
    MemoryDefaultsStore defaults;
    ManualClock& manualClock = m_manualClockStorage;
    std::shared_ptr<PayloadVault> vault;
    std::unique_ptr<UserPreferences> prefs;
    std::unique_ptr<ClipStore> clipStore;
    std::unique_ptr<ThumbnailService> thumbnails;
    MemoryPasteboard memoryPasteboard;
    FakeFrontmostApplication frontmost;
    std::unique_ptr<ClipboardParser> parser;
    std::unique_ptr<ClipboardMonitor> clipboardMonitor;
    FakeDesktopSettings desktop;
    std::unique_ptr<SystemAppearance> systemAppearance;
    ShelfHostSignals notices;

    ClipCategory category = ClipCategory::history();
    QString text;
    QList<ClipSearchToken> tokens;
    std::optional<QUuid> selected;
    QUuid presentationID = QUuid::createUuid();
    std::optional<Date> lastScrollActivity;
    std::optional<IntelligenceResult> result;
    std::optional<QUuid> inProgress;

    ClipItemList pasted;
    ClipItemList deleted;
    QList<std::pair<ClipItemPtr, QString>> renamed;
    int copiedFeedbacks = 0;
    int hides = 0;
    int undos = 0;
    int redos = 0;
    bool undoable = false;
    bool redoable = false;

    // The services run on the manual clock, or on `serviceClock` (a benchmark's real one).
    explicit FakeShelfHost(Clock* serviceClock = nullptr)
        : m_serviceClock(serviceClock ? *serviceClock : static_cast<Clock&>(manualClock))
    {
        auto made = PayloadVault::create(std::make_shared<MemoryKeychain>());
        if (!made)
            ADD_FAILURE() << made.error().message.toStdString();
        vault = *made;
        defaults.setInteger(QStringLiteral("demoClipSeedVersion"), 1000);
        prefs = std::make_unique<UserPreferences>(defaults);
        clipStore = std::make_unique<ClipStore>(*vault, *prefs, false, m_serviceClock);
        thumbnails = std::make_unique<ThumbnailService>(*clipStore);
        parser = std::make_unique<ClipboardParser>(vault);
        clipboardMonitor = std::make_unique<ClipboardMonitor>(memoryPasteboard, *parser, *clipStore, *prefs, frontmost, m_serviceClock);
        systemAppearance = std::make_unique<SystemAppearance>(desktop);
    }

    ~FakeShelfHost() override
    {
        clipboardMonitor.reset();
        thumbnails.reset();
        clipStore.reset();
    }

    // A copied text, one second newer than the last.
    ClipItemPtr addText(const QString& words) { return captureText(*vault, *clipStore, manualClock, words); }
    // The same without running the shelf's pending work: only the wall clock moves on.
    ClipItemPtr insertText(const QString& words)
    {
        manualClock.setNow(Date { manualClock.now().secondsSinceReferenceDate + 1 });
        ManualClock aside;
        return captureText(*vault, *clipStore, aside, words);
    }

    // Announces a new showing as the application state does.
    void presentShelf()
    {
        presentationID = QUuid::createUuid();
        emit notices.shelfPresentationIDChanged();
        setSelectedCategory(ClipCategory::history());
        setSearchText(QString());
        setSearchTokens({});
    }

    ClipStore& store() override { return *clipStore; }
    UserPreferences& preferences() override { return *prefs; }
    ThumbnailService& thumbnailService() override { return *thumbnails; }
    ClipboardMonitor& monitor() override { return *clipboardMonitor; }
    Pasteboard& pasteboard() override { return memoryPasteboard; }
    Clock& clock() override { return m_serviceClock; }
    SystemAppearance& appearance() override { return *systemAppearance; }
    IntelligenceActing& intelligence() override { return *this; }
    ShelfHostSignals& shelfHostSignals() override { return notices; }
    ClipCardServices cardServices() override { return { &memoryPasteboard, nullptr }; }

    const ClipCategory& selectedCategory() const override { return category; }
    void setSelectedCategory(const ClipCategory& value) override
    {
        category = value;
        emit notices.selectedCategoryChanged();
    }
    const QString& searchText() const override { return text; }
    void setSearchText(const QString& value) override
    {
        text = value;
        emit notices.searchChanged();
    }
    const QList<ClipSearchToken>& searchTokens() const override { return tokens; }
    void setSearchTokens(const QList<ClipSearchToken>& value) override
    {
        tokens = value;
        emit notices.searchChanged();
    }
    std::optional<QUuid> selectedClipID() const override { return selected; }
    void setSelectedClipID(std::optional<QUuid> id) override
    {
        selected = id;
        emit notices.selectedClipIDChanged();
    }
    QUuid shelfPresentationID() const override { return presentationID; }
    void setLastShelfScrollActivityAt(std::optional<Date> date) override { lastScrollActivity = date; }
    ClipItemList fetchVisibleClips() override
    {
        return clipStore->searchClips(category, text, tokens, !text.trimmed().isEmpty() || !tokens.isEmpty(),
            folderNamesByID(prefs->categories()));
    }

    void pasteClip(ClipItemPtr clip) override { pasted.append(clip); }
    void deleteClip(ClipItemPtr clip) override
    {
        deleted.append(clip);
        clipStore->deleteClip(clip);
    }
    void renameClip(ClipItemPtr clip, const QString& title) override { renamed.append({ clip, title }); }
    void moveClip(ClipItemPtr, const ClipCategory&, bool) override { }
    void showCopiedFeedback() override { ++copiedFeedbacks; }
    void hideShelf() override { ++hides; }
    void undo() override { ++undos; }
    void redo() override { ++redos; }
    bool canUndo() const override { return undoable; }
    bool canRedo() const override { return redoable; }

    QList<IntelligenceAction> availableIntelligenceActions(const ClipItemPtr&, bool) override { return {}; }
    void performIntelligenceAction(IntelligenceAction, const ClipItemPtr&) override { }
    const std::optional<IntelligenceResult>& intelligenceResult() const override { return result; }
    std::optional<QUuid> intelligenceInProgressClipID() const override { return inProgress; }
    void dismissIntelligenceResult() override
    {
        result.reset();
        emit notices.intelligenceResultChanged();
    }

private:
    Clock& m_serviceClock;
};

} // namespace vorlen::test
