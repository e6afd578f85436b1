/*
 * Gives a test one machine's journal with a database on disk, a vault and an in-memory keychain,
 * all under a temporary home. Tests add clips or folders to the context, call capture() to turn
 * those changes into journal entries, and compare state() snapshots or decoded envelopes. open()
 * builds context and journal anew from the database path while home, keychain and vault stay,
 * which is how reopen() imitates a restart. Failures inside the helpers are recorded as test
 * failures and do not throw.
 */
#pragma once

#include "model/ClipItem.h"
#include "model/CloudSyncCheckpoint.h"
#include "model/CloudSyncEntry.h"
#include "model/DeletedCategoryItem.h"
#include "model/DeletedClipFingerprint.h"
#include "model/ModelSchema.h"
#include "model/PayloadVault.h"
#include "model/SyncedCategoryItem.h"
#include "platform/persistence/ModelContext.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudSyncJournal.h"
#include "support/MemoryKeychain.h"
#include "support/TempHome.h"

#include <QMap>
#include <gtest/gtest.h>
#include <ostream>

namespace vorlen::test {

// What the journal holds, to compare before and after a capture.
struct JournalEntryState {
    QString kind;
    QByteArray wireData;
    bool pending = false;
    bool applied = false;
    friend bool operator==(const JournalEntryState&, const JournalEntryState&) = default;
};

// Plain copies of the values, keyed by entry name, so a snapshot stays as it was while the journal
// moves on or is loaded again.
struct JournalState {
    QMap<QString, JournalEntryState> entries;
    qint64 clock = 0;
    friend bool operator==(const JournalState&, const JournalState&) = default;
};

// GoogleTest finds this by its name and namespace when a comparison of two states fails. Names are
// cut to 20 characters and wire data to 120 bytes, so two entries may print alike and still differ
// further on.
inline void PrintTo(const JournalState& state, std::ostream* os)
{
    *os << "clock " << state.clock << ", " << state.entries.size() << " entries";
    for (auto it = state.entries.cbegin(); it != state.entries.cend(); ++it)
        *os << "\n  " << it.key().left(20).toStdString() << (it->pending ? " pending" : "") << (it->applied ? "" : " unapplied")
            << " " << it->wireData.left(120).toStdString();
}

// One machine's journal over a real database file and a real vault; it can
// be saved, dropped and loaded again from the same files.
class JournalHarness {
public:
    // Declared first so that it is destroyed last, after the vault, context and journal that work
    // beneath it.
    TempHome home;
    // Shared with the vault, and open to tests that build further objects over the same stored
    // keys.
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<PayloadVault> vault;
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<CloudSyncJournal> journal;
    // Ages deletions when set (before open(), or followed by reopen()).
    Clock* clock = nullptr;

    JournalHarness()
    {
        Expected<std::shared_ptr<PayloadVault>> made = PayloadVault::create(keychain);
        if (!made)
            ADD_FAILURE() << made.error().description().toStdString();
        vault = *made;
        open();
    }

    ~JournalHarness()
    {
        // The journal was loaded over the context, so it has to go first; open() drops them in the
        // same order.
        journal.reset();
        context.reset();
    }

    QString databasePath() const { return home.filePath(QStringLiteral("default.store")); }
    // The database with room for a second connection beside this one's (a
    // walk of everything to compare with), which the program never has.
    Expected<std::shared_ptr<ModelContainer>> openShared() const
    {
        ModelContainer::Configuration configuration;
        configuration.path = databasePath();
        // Without this the database would be held by one connection, and a second container on the
        // same path could not be opened beside it.
        configuration.heldAlone = false;
        return ModelContainer::open(configuration, clipSchema());
    }

    void open()
    {
        // The old pair is dropped before the database is opened again. Changes not saved by then
        // are lost, and if a step below fails the journal stays null.
        journal.reset();
        context.reset();
        Expected<std::shared_ptr<ModelContainer>> container = openShared();
        if (!container) {
            ADD_FAILURE() << container.error().description().toStdString();
            return;
        }
        context = std::make_unique<ModelContext>(*container);
        // The clock is handed over at loading, so setting the member later has no effect on a
        // journal already loaded.
        Expected<std::unique_ptr<CloudSyncJournal>> loaded = CloudSyncJournal::load(*context, *vault, clock);
        if (!loaded) {
            ADD_FAILURE() << loaded.error().description().toStdString();
            return;
        }
        journal = std::move(*loaded);
    }

    void save()
    {
        Expected<void> saved = context->save();
        ASSERT_TRUE(saved.has_value()) << saved.error().description().toStdString();
    }

    // Saves, drops everything in memory and loads the journal from the file.
    void reopen()
    {
        // A failed save is recorded but ends just save() itself, so open() still runs and loads
        // what the file held before.
        save();
        open();
    }

    // Clips and folders added to the context need this call before their entries can be looked up
    // in the journal.
    void capture()
    {
        Expected<void> captured = journal->captureLocalChanges();
        ASSERT_TRUE(captured.has_value()) << captured.error().description().toStdString();
    }

    // Needs a loaded journal. Entries are copied field by field in the order that
    // JournalEntryState declares them.
    JournalState state() const
    {
        JournalState state;
        for (const std::shared_ptr<CloudSyncEntry>& entry : journal->entries())
            state.entries.insert(entry->name(), { entry->kind(), entry->wireData(), entry->pending(), entry->applied() });
        state.clock = journal->checkpoint().clock();
        return state;
    }

    // Makes a text clip whose text also serves as fingerprint and title. It is inserted but not
    // saved, and its payload is a reference alone: no such file is put in the vault. The byte
    // count is the UTF-8 length, so "é" counts as 2.
    std::shared_ptr<ClipItem> addClip(const QString& text, Date date = Date { 700000000 })
    {
        // The journal names payload files and never reads them.
        const ClipPayloadRef payload { QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".txt"), text.toUtf8().size() };
        auto clip = ClipItem::make();
        clip->setKind(ClipKind::text);
        clip->setCreatedAt(date);
        clip->setUpdatedAt(date);
        // The sort key follows the creation date, so clips added with the same default date also
        // share their sort key.
        clip->setSortKey(date.secondsSinceReferenceDate);
        clip->setFingerprintValue(text);
        clip->setPreviewTitle(text);
        clip->setSourceName(QStringLiteral("Text Editor"));
        clip->setSourceBundleIdentifier(QStringLiteral("org.gnome.TextEditor"));
        clip->setRepresentations({ ClipRepresentation {
            QStringLiteral("text/plain;charset=utf-8"), ClipRepresentationRole::plainText, payload, std::nullopt } });
        context->insert(clip);
        return clip;
    }

    // The ID doubles as the folder's name. Like addClip(), this inserts without saving or
    // capturing.
    std::shared_ptr<SyncedCategoryItem> addFolder(const QString& id, Date updatedAt = Date { 700000000 })
    {
        auto folder = SyncedCategoryItem::initFromCategory(ClipCategory { id, id, ClipFolderColor::blue, std::nullopt }, 1, 1024, updatedAt);
        context->insert(folder);
        return folder;
    }

    QString clipName(const ClipItem& clip) const { return journal->clipRecordName(clip.id()); }

    // A name without an entry fails the test and gives a default envelope. Wire data that does not
    // decode gives the same default with no failure recorded, so a test should check a field that
    // a default would not match.
    CloudEnvelope envelope(const QString& name) const
    {
        const std::shared_ptr<CloudSyncEntry> entry = journal->entry(name);
        if (!entry) {
            ADD_FAILURE() << "no entry " << name.toStdString();
            return {};
        }
        return CloudEnvelope::decode(entry->wireData()).value_or(CloudEnvelope {});
    }
};

} // namespace vorlen::test
