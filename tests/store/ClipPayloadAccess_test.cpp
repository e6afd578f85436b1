/*
 * Exercises reading, checking and restoring clip payloads, then the edits that rename, move and
 * reorder clips. Each case opens a store through PayloadFixture and captures clips through the
 * ingest path; several then alter the vault or the clip directly to see how the store answers. The
 * vault holds sealed files by name, while a clip may carry a synced copy of the same sealed bytes,
 * from which a lost file can be rebuilt. Time comes from the harness clock, so a changed or
 * unchanged date can be told exactly.
 */
#include "StoreCoreHarness.h"
#include "store/ClipIngest.h"
#include "store/ClipList.h"
#include "store/order/ClipOrdering.h"
#include "store/ClipPayloadAccess.h"

#include "platform/persistence/ModelContext.h"
#include "store/ClipEdits.h"
#include "support/SampleDocuments.h"

namespace vorlen::test::storecore {
namespace {

// Keeps the representations' order, as the result is compared whole with the recorded list of
// verified names.
QStringList payloadNames(const QList<ClipRepresentation>& representations)
{
    QStringList names;
    for (const ClipRepresentation& representation : representations)
        names.append(representation.payload.fileName);
    return names;
}

struct PayloadFixture : StoreHarness {
    ClipStore& s = open();

    // Relies on a new capture landing at the front of the list: that is the clip returned. The
    // clock moves first, so no two adds run at the same time.
    ClipItemPtr add(const ParsedClip& parsed)
    {
        clock.advance(1);
        s.ingest().insertCapturedClip(parsed);
        return s.clips()[0];
    }

};

TEST(ClipPayloadAccess, AMissingFileComesBackFromTheSyncedCopy)
{
    PayloadFixture f;
    const ClipItemPtr clip = f.add(f.textCapture(QStringLiteral("restore me")));
    const ClipRepresentation representation = clip->representations()[0];
    const QString& name = representation.payload.fileName;
    // Must be read before the removal; afterwards the vault has no file to read under this name.
    const QByteArray sealed = f.vault->sealedBytes(name).value();
    clip->setSyncedPayloads({ SyncedClipPayload { name, sealed } });
    ASSERT_TRUE(f.vault->remove(name));

    Expected<QByteArray> bytes = f.s.payloadAccess().payloadData(representation);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().description().toStdString();
    EXPECT_EQ(*bytes, QByteArray("restore me"));
    EXPECT_EQ(f.vault->sealedBytes(name).value(), sealed); // written back unchanged, still sealed
}

TEST(ClipPayloadAccess, AMissingFileWithoutCopyIsReportedByReadsOnly)
{
    PayloadFixture f;
    const ClipItemPtr clip = f.add(f.textCapture(QStringLiteral("gone")));
    const ClipRepresentation representation = clip->representations()[0];
    ASSERT_TRUE(f.vault->remove(representation.payload.fileName));

    Expected<QByteArray> bytes = f.s.payloadAccess().payloadData(representation);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().description(), QStringLiteral("Payload file is missing: ") + representation.payload.fileName);
    // Success here does not mean the file is there: a missing payload is no error for
    // verification, so a caller that needs the bytes has to look at the result of payloadData.
    EXPECT_TRUE(f.s.payloadAccess().verifyPayloadFiles(*clip).has_value());
    // The text falls back to the preview texts.
    clip->setPreviewSubtitle(QStringLiteral("subtitle"));
    EXPECT_EQ(f.s.payloadAccess().plainText(*clip), QStringLiteral("gone\nsubtitle"));
}

TEST(ClipPayloadAccess, VerificationIsRememberedUntilTheFileListChanges)
{
    PayloadFixture f;
    const ClipItemPtr clip = f.add(f.textCapture(QStringLiteral("cached")));
    const ClipRepresentation first = clip->representations()[0];
    ASSERT_TRUE(f.s.payloadAccess().verifyPayloadFiles(*clip).has_value());
    EXPECT_EQ(f.s.payloadAccess().verifiedPayloadFileNames().value(clip->id()), QStringList { first.payload.fileName });

    // A file removed behind the store's back is not looked for again while the
    // list of names is unchanged...
    const QByteArray sealed = f.vault->sealedBytes(first.payload.fileName).value();
    // With a copy at hand the file could be restored, so its absence after the next verification
    // shows that the remembered list, not a lack of data, stopped the check.
    clip->setSyncedPayloads({ SyncedClipPayload { first.payload.fileName, sealed } });
    ASSERT_TRUE(f.vault->remove(first.payload.fileName));
    ASSERT_TRUE(f.s.payloadAccess().verifyPayloadFiles(*clip).has_value());
    EXPECT_FALSE(f.vault->exists(first.payload.fileName));
    // ...but re-verification forgets the entry and restores it.
    f.s.payloadAccess().reverifyPayloadFiles(*clip);
    EXPECT_TRUE(f.vault->exists(first.payload.fileName));
}

TEST(ClipPayloadAccess, NamesThatLeaveThePayloadFolderAreNeverUsed)
{
    PayloadFixture f;
    const ClipItemPtr clip = f.add(f.textCapture(QStringLiteral("hostile")));
    // A record from elsewhere naming a file outside the payload folder, with a
    // "copy" to write there.
    const QString outside = QStringLiteral("../escaped.clip");
    // The captured representation stays first and keeps its file, so only the added name can leave
    // the clip incomplete.
    QList<ClipRepresentation> representations = clip->representations();
    representations.append(ClipRepresentation { QStringLiteral("text/plain"), ClipRepresentationRole::plainText,
        ClipPayloadRef { outside, 4 }, std::nullopt });
    clip->setRepresentations(representations);
    clip->setSyncedPayloads({ SyncedClipPayload { outside, QByteArray("evil") } });

    EXPECT_TRUE(f.s.payloadAccess().verifyPayloadFiles(*clip).has_value());
    // One level above the payload folder is where "../escaped.clip" would resolve, so both checks
    // look at that exact path.
    QDir parent(f.vault->payloadsDirectory());
    parent.cdUp();
    EXPECT_FALSE(QFileInfo::exists(parent.filePath(QStringLiteral("escaped.clip"))));
    // Counted as missing: the new list of names is not recorded as complete.
    EXPECT_NE(f.s.payloadAccess().verifiedPayloadFileNames().value(clip->id()), payloadNames(representations));

    // Dropping such a capture removes nothing outside the folder either.
    QFile bystander(parent.filePath(QStringLiteral("escaped.clip")));
    ASSERT_TRUE(bystander.open(QIODevice::WriteOnly));
    bystander.write("keep");
    bystander.close();
    ParsedClip parsed;
    parsed.representations = { representations.last() };
    f.s.ingest().deleteParsedPayloadFiles(parsed);
    EXPECT_TRUE(QFileInfo::exists(parent.filePath(QStringLiteral("escaped.clip"))));
}

TEST(ClipPayloadAccess, PlainTextPrefersRolesInOrder)
{
    PayloadFixture f;
    // The first case lists rich text ahead of HTML, so getting the HTML words shows that the
    // choice goes by role and not by position. Blank plain text still counts as an answer and
    // gives an empty string, not the title t2, whereas bytes that are not UTF-8 are passed over
    // for the title t3.
    struct Case {
        const char* name;
        QList<std::pair<ClipRepresentationRole, QByteArray>> flavours;
        QString title;
        QString expected;
    } cases[] = {
        { "html_before_rtf",
            { { ClipRepresentationRole::richText, QByteArray("{\\rtf1\\ansi rtf words}") },
                { ClipRepresentationRole::html, QByteArray("<p>html words</p>") } },
            QStringLiteral("t1"), QStringLiteral("html words") },
        { "blank_plain_text_is_empty", { { ClipRepresentationRole::plainText, QByteArray(" \n\t ") } }, QStringLiteral("t2"), QString() },
        { "invalid_utf8_falls_back", { { ClipRepresentationRole::plainText, QByteArray("\xff\xfe\xfa", 3) } }, QStringLiteral("t3"),
            QStringLiteral("t3") },
        { "url", { { ClipRepresentationRole::url, QByteArray(" https://example.org/a \n") } }, QStringLiteral("t4"),
            QStringLiteral("https://example.org/a") },
    };
    for (const Case& c : cases) {
        const ClipItemPtr clip = f.add(f.capture(ClipKind::text, c.flavours, c.title));
        EXPECT_EQ(f.s.payloadAccess().plainText(*clip), c.expected) << c.name;
        // Holds for the blank case too, so a true answer does not promise that plainText() returns
        // anything.
        EXPECT_TRUE(f.s.payloadAccess().hasTextContent(*clip)) << c.name;
    }
    const ClipItemPtr image = f.add(f.imageCapture(QByteArray("png")));
    EXPECT_EQ(f.s.payloadAccess().plainText(*image), QStringLiteral("Image"));
    // An image has no text flavour and so falls back on its preview title; once that is blank, no
    // text is left.
    image->setPreviewTitle(QStringLiteral("  "));
    EXPECT_FALSE(f.s.payloadAccess().hasTextContent(*image));
}

TEST(ClipPayloadAccess, PreviewImageAndTextsAreStoredOnce)
{
    PayloadFixture f;
    const ClipItemPtr clip = f.add(f.textCapture(QStringLiteral("https://example.org")));
    const QString directory = f.vault->payloadsDirectory();
    // Counted beforehand, so the check below measures added files: two calls with equal bytes must
    // add one.
    const qsizetype filesBefore = f.vault->storedFiles().size();
    f.clock.advance(5);
    f.s.payloadAccess().storePreviewImage(QByteArray("png bytes"), clip);
    f.s.payloadAccess().storePreviewImage(QByteArray("png bytes"), clip);
    const QList<ClipRepresentation> representations = clip->representations();
    ASSERT_EQ(representations.size(), 2);
    EXPECT_EQ(representations[1].typeIdentifier, QStringLiteral("com.tamrix.preview-image"));
    EXPECT_EQ(representations[1].suggestedFilename, QStringLiteral("preview.png"));
    EXPECT_EQ(f.vault->storedFiles().size(), filesBefore + 1);
    EXPECT_EQ(clip->updatedAt(), f.clock.now());
    EXPECT_FALSE(f.s.context().hasChanges());

    f.clock.advance(5);
    f.s.edits().updatePreviewText(clip, QStringLiteral("   "), QStringLiteral("x"));
    // Both texts are stored trimmed, which is why the trimmed pair passed further down counts as
    // unchanged.
    f.s.edits().updatePreviewText(clip, QStringLiteral(" Example Domain "), QStringLiteral(" example.org\n"));
    EXPECT_EQ(clip->previewTitle(), QStringLiteral("Example Domain"));
    EXPECT_EQ(clip->previewSubtitle(), QStringLiteral("example.org"));
    const Date stamped = clip->updatedAt();
    f.clock.advance(5);
    // Equal texts must not stamp the clip again: the clock has moved on by 5, so a needless write
    // would show in the date.
    f.s.edits().updatePreviewText(clip, QStringLiteral("Example Domain"), QStringLiteral("example.org"));
    EXPECT_EQ(clip->updatedAt(), stamped);
}

TEST(ClipPayloadAccess, EditsKeepOrderRulesAndSaveAsTheyShould)
{
    PayloadFixture f;
    const ClipItemPtr a = f.add(f.textCapture(QStringLiteral("a")));
    const ClipItemPtr b = f.add(f.textCapture(QStringLiteral("b")));
    const ClipItemPtr c = f.add(f.textCapture(QStringLiteral("c")));
    EXPECT_EQ(f.titles(), (QStringList { "c", "b", "a" }));

    // Restoring the top clip changes nothing, not even the date.
    const Date cUpdated = c->updatedAt();
    f.clock.advance(1);
    f.s.edits().restoreClip(c);
    EXPECT_EQ(c->updatedAt(), cUpdated);
    EXPECT_FALSE(f.s.hasPendingSave());

    // Drops between, before and after neighbours.
    f.s.edits().reorderClip(a, ClipCategory::history(), c, FolderDropPlacement::before);
    EXPECT_EQ(f.titles(), (QStringList { "a", "c", "b" }));
    f.s.edits().reorderClip(a, ClipCategory::history(), c, FolderDropPlacement::after);
    EXPECT_EQ(f.titles(), (QStringList { "c", "a", "b" }));
    // a now sits between c and b, so it gets their mean: keys of 11 and 10 would give 10.5. Its
    // own old key takes no part.
    EXPECT_DOUBLE_EQ(a->sortKey(), (ClipOrdering::effectiveSortKey(*c) + ClipOrdering::effectiveSortKey(*b)) * 0.5);
    f.s.edits().reorderClip(c, ClipCategory::history(), b, FolderDropPlacement::after);
    EXPECT_EQ(f.titles(), (QStringList { "a", "b", "c" }));
    const double before = c->sortKey();
    // sortKeyForDrop answers a clip dropped onto itself with the top of the folder, so reorderClip
    // must not store that key: c, now last, would jump ahead of a and b.
    f.s.edits().reorderClip(c, ClipCategory::history(), c, FolderDropPlacement::before);
    EXPECT_EQ(c->sortKey(), before);

    // A move into a user folder lands at its bottom, back into the history at the top.
    f.s.edits().moveClipToFolder(a, ClipCategory::personal());
    f.s.edits().moveClipToFolder(b, ClipCategory::personal());
    EXPECT_LT(b->sortKey(), a->sortKey());
    f.s.edits().moveClipToFolder(b, ClipCategory::history());
    EXPECT_EQ(b->sortKey(), ClipOrdering::effectiveSortKey(*c) + 1);

    // Favourite and rename keep the order and save at once.
    const QStringList order = f.titles();
    f.s.edits().toggleFavorite(c);
    f.s.edits().renameClip(c, QStringLiteral("Text"));
    EXPECT_EQ(f.titles(), order);
    EXPECT_TRUE(c->isFavorite());
    EXPECT_EQ(c->customTitle(), std::nullopt); // the kind word is not a custom title
    // Covers a save left waiting; the next check covers changes the context has not written yet.
    EXPECT_FALSE(f.s.hasPendingSave());
    EXPECT_FALSE(f.s.context().hasChanges());
}

TEST(ClipPayloadAccess, SortKeysForEmptyFoldersAndZeroKeys)
{
    PayloadFixture f;
    const double now = f.clock.now().secondsSinceReferenceDate;
    // The store's published list, held by an owner of the same kind.
    ClipList list(f.clock, {});
    list.replaceSorted(f.s.clips());
    EXPECT_DOUBLE_EQ(list.nextSortKey(QStringLiteral("personal")), now + 1);
    const ClipItemPtr clip = f.add(f.textCapture(QStringLiteral("zero")));
    // Zero stands for "no key": the effective key is then the creation date.
    clip->setSortKey(0);
    EXPECT_DOUBLE_EQ(ClipOrdering::effectiveSortKey(*clip), clip->createdAt().secondsSinceReferenceDate);
    list.replaceSorted(f.s.clips());
    // The history's only clip is the one being placed, so there is no neighbour to go below and it
    // keeps its own effective key.
    EXPECT_DOUBLE_EQ(list.bottomSortKey(QStringLiteral("history"), *clip), ClipOrdering::effectiveSortKey(*clip));

    // Equal keys and dates: the greater id text first.
    ClipItem x, y;
    x.setSortKey(5);
    y.setSortKey(5);
    x.setCreatedAt(Date { 1 });
    y.setCreatedAt(Date { 1 });
    // The ids differ only in the last digit, A against 9. Letters compare above digits in either
    // case, so x comes first.
    x.setId(QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000A}")));
    y.setId(QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000009}")));
    EXPECT_TRUE(ClipOrdering::clipOrder(x, y));
    EXPECT_FALSE(ClipOrdering::clipOrder(y, x));
}

} // namespace
} // namespace vorlen::test::storecore
