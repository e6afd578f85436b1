// Property: once the local store has been captured, capturing again stages
// nothing, whether the same journal captures again, or the database is saved,
// reopened and captured by a fresh journal, or a remote body was applied to
// the local records in between. A failure means some record's body does not
// come out of its local record the same way twice: the journal would then
// send a new revision of it on every save, to every machine.

#include "JournalHarness.h"

#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudRecordName.h"
#include "sync/CloudWireValues.h"

#include <QDir>
#include <random>

using namespace vorlen;
using vorlen::test::JournalHarness;
using vorlen::test::JournalState;

namespace {

// Besides plain text the list has a slash, a tab, a quote, a line break and a backslash, which
// JSON writers may escape, an umlaut, a character outside the 16-bit range and an empty entry: the
// texts most likely to come out differently on a second encoding.
const QStringList words { "invoice", "Zürich", "a/b", "tab\there", "quote\"", "😀", "", "line\nbreak", "back\\slash" };
const QString remoteWriter = QStringLiteral("FFFFFFFF-0000-0000-0000-000000000001");

// Makes the random changes to the harness's records. The seed fixes the draws of m_random, but ids
// from QUuid::createUuid are new on each run, so a failing seed repeats the kinds of edits and not
// the exact records.
class Edits {
public:
    Edits(JournalHarness& harness, unsigned seed)
        : m_harness(harness)
        , m_random(seed)
    {
    }

    void randomEdits(int count)
    {
        // Adding a clip has three chances in ten and each other edit one, so clips tend to pile
        // up. An edit that finds nothing to work on does nothing, so count is an upper bound on
        // the changes made.
        for (int i = 0; i < count; ++i) {
            switch (pick(10)) {
            case 0: case 1: case 2: addClip(); break;
            case 3: editClip(); break;
            case 4: removeOne<ClipItem>(); break;
            case 5: addFolder(); break;
            case 6: editFolder(); break;
            case 7: removeOne<SyncedCategoryItem>(); break;
            case 8: addTombstone(); break;
            case 9: removeOne<DeletedClipFingerprint>(); break;
            }
        }
    }

    // One body as another machine would send it, for a new or an existing
    // record, merged into the journal and written into the local records.
    void applyRemoteBody()
    {
        JournalState before = m_harness.state();
        // Always above the journal's clock, so the body counts as newer than what is here: a clock
        // of 500 gives a counter from 501 to 1500.
        const qint64 counter = m_harness.journal->checkpoint().clock() + 1 + pick(1000);
        QString name;
        QString kind;
        QByteArray body;
        switch (pick(3)) {
        case 0: {
            CloudClip clip = remoteClip();
            kind = CloudRecordKind::clip();
            name = m_harness.journal->clipRecordName(clip.id);
            body = encodeSortedJSONClip(clip).value();
            applyClip(clip);
            break;
        }
        case 1: {
            // The sort order runs from -5 to 14, so negative values occur. Braces evaluate their
            // members from left to right, which keeps the order of the random draws fixed.
            const CloudFolder folder { ClipCategory { folderID(), word(), ClipFolderColor(pick(10)),
                                           pick(2) ? std::optional<QString>(QStringLiteral("#A0B0C0")) : std::nullopt },
                qint64(pick(20)) - 5, number(), date() };
            kind = CloudRecordKind::folder();
            name = m_harness.journal->recordName(kind, folder.category.id);
            body = encodeSortedJSONFolder(folder).value();
            applyFolder(folder);
            break;
        }
        default: {
            const CloudLegacyDeletion deletion { fingerprint(), date() };
            kind = CloudRecordKind::fingerprintDeletion();
            name = m_harness.journal->recordName(kind, deletion.value);
            body = encodeSortedJSONDeletion(deletion).value();
            applyTombstone(deletion);
            break;
        }
        }
        // The local records already hold the body at this point, so the journal has to be brought
        // level before the next capture: it adopts the envelope, its clock rises to the envelope's
        // counter, and the entry is marked as applied. Without the last step the entry would still
        // count as waiting to be written into the local records.
        m_harness.journal->adoptRemote(name, kind, encodeSortedJSON(CloudEnvelope { 2, { counter, remoteWriter }, false, body }).value());
        m_harness.journal->checkpoint().setClock(counter);
        m_harness.journal->markApplied(name);
    }

private:
    // Gives 0 to bound - 1. The bound must be at least 1, since 0 - 1 wraps to the largest
    // unsigned value. pick(2) serves as a coin toss.
    unsigned pick(unsigned bound) { return std::uniform_int_distribution<unsigned>(0, bound - 1)(m_random); }
    // The number keeps the result from being empty even for the empty entry, which then gives
    // something like "17".
    QString word() { return words[pick(words.size())] + QString::number(pick(50)); }
    // Only six ids exist, so local edits, tombstones and remote bodies often meet on the same
    // folder.
    QString folderID() { return QStringLiteral("folder-%1").arg(pick(6)); }
    // Eight hexadecimal digits from 40 possible values: 31 becomes "0000001f". The small range
    // makes repeats likely.
    QString fingerprint() { return QStringLiteral("%1").arg(pick(40), 8, 16, QLatin1Char('0')); }
    // Doubles that are hard to write and read back unchanged: tenths such as 0.1 * 3, which is not
    // exactly 0.3; a negative zero, which equals zero but has another sign bit; and a 32-bit
    // number divided by up to 2^79.
    double number()
    {
        switch (pick(4)) {
        case 0: return 0.1 * pick(100);
        case 1: return -0.0;
        case 2: return std::ldexp(double(m_random()), -int(pick(80)));
        default: return double(pick(1000));
        }
    }
    // Near 700000000 neighbouring doubles lie about 1.2e-7 apart, so a smaller fraction from
    // number() is rounded away, and a negative zero leaves exactly 700000000.
    Date date() { return Date { 700000000 + number() }; }

    template <class Record>
    QList<std::shared_ptr<Record>> all()
    {
        // Fetched anew on each call, so the searches for duplicates below see the records as they
        // are now and not a list kept from an earlier edit.
        return m_harness.context->fetch<Record>().value();
    }

    template <class Record>
    std::shared_ptr<Record> any()
    {
        const QList<std::shared_ptr<Record>> records = all<Record>();
        // Null when there is no such record, which callers must check. Testing for empty first
        // also keeps pick from getting a bound of 0.
        return records.isEmpty() ? nullptr : records[pick(records.size())];
    }

    template <class Record>
    void removeOne()
    {
        if (const std::shared_ptr<Record> record = any<Record>())
            m_harness.context->remove(*record);
    }

    void addClip()
    {
        const auto clip = m_harness.addClip(word(), date());
        clip->setIsFavorite(pick(2));
        if (pick(2))
            clip->setCustomTitle(word());
        if (pick(3) == 0)
            clip->setSourceBundleIdentifier(std::nullopt);
        // Only three different icons are given out, so several clips share the same image bytes.
        if (pick(3) == 0)
            clip->setSourceIcon(QByteArray("icon-") + QByteArray::number(pick(3)));
        if (pick(8) == 0)
            clip->setSourceName(QStringLiteral("Apple Handoff"));
        // The folder id is drawn without looking whether such a folder exists, so a clip may name
        // a folder that has no record.
        clip->setCategoryRaw(pick(2) ? folderID() : ClipCategory::historyID());
    }

    void editClip()
    {
        const std::shared_ptr<ClipItem> clip = any<ClipItem>();
        if (!clip)
            return;
        switch (pick(5)) {
        case 0: clip->rename(word()); break;
        case 1: clip->setIsFavorite(!clip->isFavorite()); break;
        // The sort key and the date are drawn separately, so neither can be derived from the
        // other.
        case 2: clip->setSortKey(number()); clip->setUpdatedAt(date()); break;
        case 3: clip->setCategoryRaw(folderID()); break;
        default: clip->setSourceIcon(pick(2) ? std::optional<QByteArray>(QByteArray("icon-x")) : std::nullopt); break;
        }
    }

    void addFolder()
    {
        const QString id = folderID();
        const QList<std::shared_ptr<SyncedCategoryItem>> folders = all<SyncedCategoryItem>();
        // An id already in use is skipped, which keeps one record per folder id; on an empty list
        // none_of is true and the folder is added.
        if (std::none_of(folders.cbegin(), folders.cend(), [&](const auto& folder) { return folder->id() == id; }))
            m_harness.addFolder(id, date());
    }

    void editFolder()
    {
        // The folder keeps its id, and with it its record name, while the title, colour and order
        // change; the custom colour is cleared.
        if (const std::shared_ptr<SyncedCategoryItem> folder = any<SyncedCategoryItem>())
            folder->apply(ClipCategory { folder->id(), word(), ClipFolderColor(pick(10)), std::nullopt }, pick(9), number(), date());
    }

    // As the store records a deletion: a later date moves an existing
    // tombstone, so there is one per fingerprint or folder.
    void addTombstone()
    {
        if (pick(2)) {
            const QString value = fingerprint();
            const QList<std::shared_ptr<DeletedClipFingerprint>> deletedClipFingerprints = all<DeletedClipFingerprint>();
            for (const auto& tombstone : deletedClipFingerprints) {
                // Returning here skips the insert below, which would give the fingerprint a second
                // tombstone. The drawn date may also be earlier than the one held.
                if (tombstone->fingerprintValue() == value)
                    return void(tombstone->touch(date()));
            }
            m_harness.context->insert(DeletedClipFingerprint::make(value, date()));
        } else {
            const QString id = folderID();
            const QList<std::shared_ptr<DeletedCategoryItem>> deletedCategoryItems = all<DeletedCategoryItem>();
            for (const auto& tombstone : deletedCategoryItems) {
                if (tombstone->id() == id)
                    return void(tombstone->touch(date()));
            }
            m_harness.context->insert(DeletedCategoryItem::make(id, date()));
        }
    }

    CloudClip remoteClip()
    {
        const std::shared_ptr<ClipItem> existing = pick(2) ? any<ClipItem>() : nullptr;
        CloudClip clip;
        // Half the time the body is meant for a clip that is already here, so that applying
        // replaces it. With no clip to take, or one that isFromUniversalClipboard reports, a new
        // id is used.
        clip.id = existing && !existing->isFromUniversalClipboard() ? existing->id() : QUuid::createUuid();
        clip.kindRaw = pick(2) ? QStringLiteral("link") : QStringLiteral("hologram");
        clip.createdAt = date();
        clip.updatedAt = date();
        clip.sortKey = number();
        clip.fingerprintValue = fingerprint();
        if (pick(2))
            clip.customTitle = word();
        clip.previewTitle = word();
        clip.previewSubtitle = word();
        // Widened to 64 bits before the shift, since the result outgrows 32 bits: a draw of 3
        // gives 6442450944.
        clip.payloadByteCount = qint64(pick(1000)) << 31;
        clip.width = pick(4000);
        // Zero, -1 or -2, so negative numbers have to pass through the body unchanged too.
        clip.height = -qint64(pick(3));
        clip.categoryRaw = folderID();
        clip.isFavorite = pick(2);
        if (pick(2))
            clip.sourceBundleIdentifier = word();
        clip.sourceName = word() + "!";
        if (pick(2))
            clip.sourceIcon = ClipPayloadRef { QStringLiteral("source-%1.png").arg(pick(5)), pick(900) };
        // The bound is drawn once, before the loop, and gives no, one or two representations.
        for (unsigned i = pick(3); i > 0; --i) {
            clip.representations.append(ClipRepresentation { word(), ClipRepresentationRole(pick(11)),
                { QStringLiteral("%1.bin").arg(pick(100)), pick(100000) },
                pick(2) ? std::optional<QString>(word()) : std::nullopt });
        }
        return clip;
    }

    // What applying does with a received clip that has no icon image yet.
    void applyClip(const CloudClip& clip)
    {
        // The list is fetched before anything is removed, so removing records does not disturb the
        // loop. The old record is replaced as a whole, and no local field survives from it.
        const QList<std::shared_ptr<ClipItem>> locals = all<ClipItem>();
        for (const std::shared_ptr<ClipItem>& local : locals) {
            if (local->id() == clip.id)
                m_harness.context->remove(*local);
        }
        m_harness.context->insert(ClipItem::initFromSnapshot(clip.makeSnapshot()));
    }

    void applyFolder(const CloudFolder& folder)
    {
        const QList<std::shared_ptr<SyncedCategoryItem>> locals = all<SyncedCategoryItem>();
        for (const std::shared_ptr<SyncedCategoryItem>& local : locals) {
            if (local->id() == folder.category.id)
                m_harness.context->remove(*local);
        }
        // Takes order, key and date from the body itself; a value made up here would differ from
        // the journal's entry and be staged as a local change.
        m_harness.context->insert(SyncedCategoryItem::initFromCategory(folder.category, folder.sortOrder, folder.sortKey, folder.updatedAt));
    }

    void applyTombstone(const CloudLegacyDeletion& deletion)
    {
        // Removes each tombstone of this value before the new one goes in, so exactly one is left,
        // with the remote date.
        const QList<std::shared_ptr<DeletedClipFingerprint>> locals = all<DeletedClipFingerprint>();
        for (const std::shared_ptr<DeletedClipFingerprint>& local : locals) {
            if (local->fingerprintValue() == deletion.value)
                m_harness.context->remove(*local);
        }
        m_harness.context->insert(DeletedClipFingerprint::make(deletion.value, deletion.deletedAt));
    }

    // A reference to the harness and not to its journal or context, so that calls after a reopen
    // reach what the harness holds by then. The harness must outlive this object.
    JournalHarness& m_harness;
    std::mt19937 m_random;
};

} // namespace

TEST(CaptureQuiescence, ACapturedStoreStaysCaptured)
{
    // Each seed starts with an empty harness, and its five rounds build on one another. A failed
    // assertion ends the whole test, and the two traces tell which seed and round it was.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        JournalHarness harness;
        Edits edits(harness, seed);
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(::testing::Message() << "round " << round);
            edits.randomEdits(12);
            harness.capture();
            const JournalState captured = harness.state();
            harness.capture();
            ASSERT_EQ(harness.state(), captured) << "a second capture staged something";

            // The state is compared before capturing as well, which tells a journal that was
            // stored badly from a capture that staged something.
            harness.reopen();
            ASSERT_EQ(harness.state(), captured) << "the journal did not survive the reopen";
            harness.capture();
            ASSERT_EQ(harness.state(), captured) << "a capture after reopening staged something";

            edits.applyRemoteBody();
            // Taken anew, because adopting the remote body changed the journal on purpose; from
            // here on it must stay as it is.
            const JournalState applied = harness.state();
            harness.capture();
            ASSERT_EQ(harness.state(), applied) << "an applied remote body was journaled back";
            harness.capture();
            ASSERT_EQ(harness.state(), applied) << "an applied remote body was journaled back at the second capture";
            harness.reopen();
            harness.capture();
            ASSERT_EQ(harness.state(), applied) << "an applied remote body was journaled back after reopening";
        }
    }
}
