#include "StoreCoreHarness.h"
#include "store/ClipSearch.h"

#include "platform/persistence/ModelContext.h"
#include "store/ClipEdits.h"
#include "store/ClipIngest.h"
#include "store/search/ClipSearchPreparation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>

namespace vorlen::test::storecore {
namespace {

// A small history and two folders to search in.
struct SearchFixture : StoreHarness {
    ClipStore& s = open();
    QHash<QString, QString> folderNames { { QStringLiteral("history"), QStringLiteral("Clipboard History") },
        { QStringLiteral("personal"), QStringLiteral("Text Notes") }, { QStringLiteral("temp"), QStringLiteral("Project Ωmega") } };

    SearchFixture()
    {
        add(h(QStringLiteral("Café au lait recipe")), std::nullopt);
        add(capture(ClipKind::richText, { { ClipRepresentationRole::html, QByteArray("<b>foo</b>") } },
                QStringLiteral("foo bar baz"), SourceApplication { QStringLiteral("com.apple.Safari"), QStringLiteral("Safari"), std::nullopt }),
            std::nullopt);
        add(h(QStringLiteral("ｆｕｌｌｗｉｄｔｈ Letters")), std::nullopt);
        add(textCapture(QStringLiteral("notes on naïve Bayes"), SourceApplication { std::nullopt, QStringLiteral("Terminal"), std::nullopt }),
            ClipCategory::personal());
        add(h(QStringLiteral("bar only")), ClipCategory::temp());
    }

    ParsedClip h(const QString& text) { return textCapture(text); }

    void add(const ParsedClip& parsed, const std::optional<ClipCategory>& folder)
    {
        clock.advance(1);
        s.ingest().insertCapturedClip(parsed);
        if (folder)
            s.edits().moveClipToFolder(s.clips()[0], *folder);
        clock.advance(1);
    }

    QStringList find(const QString& query, const QList<ClipSearchToken>& tokens = {}, bool all = true,
        const ClipCategory& folder = ClipCategory::history())
    {
        QStringList titles;
        for (const ClipItemPtr& clip : s.search().searchClips(folder, query, tokens, all, folderNames))
            titles.append(clip->previewTitle());
        return titles;
    }
};

TEST(ClipSearch, FoldsCaseDiacriticsAndWidth)
{
    SearchFixture f;
    struct Case {
        QString query;
        QStringList expected;
    } cases[] = {
        { QStringLiteral("CAFE"), { QStringLiteral("Café au lait recipe") } },
        { QStringLiteral("café"), { QStringLiteral("Café au lait recipe") } },
        { QStringLiteral("CAFÉ AU"), { QStringLiteral("Café au lait recipe") } },
        { QStringLiteral("naive"), { QStringLiteral("notes on naïve Bayes") } },
        { QStringLiteral("fullwidth"), { QStringLiteral("ｆｕｌｌｗｉｄｔｈ Letters") } },
        { QStringLiteral("ＬＥＴＴＥＲＳ"), { QStringLiteral("ｆｕｌｌｗｉｄｔｈ Letters") } },
        { QStringLiteral("ωMEGA"), { QStringLiteral("bar only") } }, // the folder name, folded too
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.find(c.query), c.expected) << c.query.toStdString();
}

TEST(ClipSearch, EveryWordMustMatchInAnyOrder)
{
    SearchFixture f;
    EXPECT_EQ(ClipSearch::searchTokens(QStringLiteral("foo-bar_baz 42")),
        (QStringList { QStringLiteral("foo"), QStringLiteral("bar"), QStringLiteral("baz"), QStringLiteral("42") }));
    EXPECT_EQ(f.find(QStringLiteral("baz-foo")), QStringList { QStringLiteral("foo bar baz") });
    EXPECT_EQ(f.find(QStringLiteral("bar")), (QStringList { QStringLiteral("bar only"), QStringLiteral("foo bar baz") }));
    EXPECT_TRUE(f.find(QStringLiteral("foo qux")).isEmpty());
    // Folder names, kind words and bundle identifiers are part of what is searched.
    EXPECT_EQ(f.find(QStringLiteral("formatted")), QStringList { QStringLiteral("foo bar baz") });
    EXPECT_EQ(f.find(QStringLiteral("apple")), QStringList { QStringLiteral("foo bar baz") });
    EXPECT_EQ(f.find(QStringLiteral("history")).size(), 3);
    EXPECT_EQ(f.find(QStringLiteral("Text Notes")), QStringList { QStringLiteral("notes on naïve Bayes") });
}

TEST(ClipSearch, FolderScopeAndChips)
{
    SearchFixture f;
    // A blank query outside a search lists exactly the folder, in list order.
    EXPECT_EQ(f.find(QStringLiteral("  "), {}, false, ClipCategory::history()),
        (QStringList { QStringLiteral("ｆｕｌｌｗｉｄｔｈ Letters"), QStringLiteral("foo bar baz"), QStringLiteral("Café au lait recipe") }));
    EXPECT_EQ(f.find(QString(), {}, false, ClipCategory::personal()), QStringList { QStringLiteral("notes on naïve Bayes") });
    EXPECT_EQ(f.find(QStringLiteral("bar"), {}, false, ClipCategory::temp()), QStringList { QStringLiteral("bar only") });
    // With the all-folders flag the folder argument has no effect.
    EXPECT_EQ(f.find(QStringLiteral("bar"), {}, true, ClipCategory::temp()).size(), 2);

    auto chip = [](ClipSearchToken::Scope scope, const QString& value) {
        return ClipSearchToken { scope, value, value, QStringLiteral("tag") };
    };
    using Scope = ClipSearchToken::Scope;
    EXPECT_EQ(f.find(QString(), { chip(Scope::kind, QStringLiteral("richText")) }), QStringList { QStringLiteral("foo bar baz") });
    // An answer that keeps every clip is the list; one that leaves out a clip
    // after keeping others keeps those too, in order.
    const QStringList everyClip { QStringLiteral("bar only"), QStringLiteral("notes on naïve Bayes"),
        QStringLiteral("ｆｕｌｌｗｉｄｔｈ Letters"), QStringLiteral("foo bar baz"), QStringLiteral("Café au lait recipe") };
    EXPECT_EQ(f.find(QString()), everyClip);
    EXPECT_EQ(f.find(QString(), { chip(Scope::kind, QStringLiteral("text")) }),
        (QStringList { everyClip[0], everyClip[1], everyClip[2], everyClip[4] }));
    EXPECT_TRUE(f.find(QString(), { chip(Scope::kind, QStringLiteral("Formatted Text")) }).isEmpty());
    EXPECT_EQ(f.find(QString(), { chip(Scope::category, QStringLiteral("temp")) }), QStringList { QStringLiteral("bar only") });
    EXPECT_EQ(f.find(QString(), { chip(Scope::source, QStringLiteral("Terminal")) }), QStringList { QStringLiteral("notes on naïve Bayes") });
    EXPECT_EQ(f.find(QString(), { chip(Scope::source, QStringLiteral("com.apple.Safari")) }), QStringList { QStringLiteral("foo bar baz") });
    EXPECT_TRUE(f.find(QStringLiteral("bar"), { chip(Scope::source, QStringLiteral("Terminal")) }).isEmpty());
}

TEST(ClipSearch, EachClipIsFoldedOnceAndFollowsItsTitlesAndFolder)
{
    SearchFixture f;
    const ClipItemPtr cafe = f.clipWithTitle(QStringLiteral("Café au lait recipe"));
    EXPECT_EQ(f.find(QStringLiteral("  ")).size(), 5);
    EXPECT_EQ(f.s.search().searchColumnFolds(), 0u) << "searches without words fold nothing";
    EXPECT_TRUE(f.find(QStringLiteral("kitchen")).isEmpty());
    EXPECT_EQ(f.s.search().searchColumnFolds(), 5u);
    EXPECT_EQ(f.find(QStringLiteral("lait")), QStringList { QStringLiteral("Café au lait recipe") });
    EXPECT_EQ(f.s.search().searchColumnFolds(), 5u) << "an unchanged clip is not folded again";

    // Each change is seen by the next keystroke, also one that extends the
    // last query; only the changed clip is folded again, the others' rows
    // are copied and still match.
    EXPECT_TRUE(f.find(QStringLiteral("kit")).isEmpty());
    f.s.edits().renameClip(cafe, QStringLiteral("Kitchen notes"));
    EXPECT_EQ(f.find(QStringLiteral("kitc")), QStringList { QStringLiteral("Café au lait recipe") });
    EXPECT_EQ(f.s.search().searchColumnFolds(), 6u);
    EXPECT_EQ(f.find(QStringLiteral("bar")), (QStringList { QStringLiteral("bar only"), QStringLiteral("foo bar baz") }));
    f.s.edits().updatePreviewText(cafe, QStringLiteral("Café au lait recipe"), QStringLiteral("with oat milk"));
    EXPECT_EQ(f.find(QStringLiteral("kitchen oat")), QStringList { QStringLiteral("Café au lait recipe") });

    // A renamed folder reaches the search through the name map.
    EXPECT_EQ(f.find(QStringLiteral("ωmeg")), QStringList { QStringLiteral("bar only") });
    f.folderNames[QStringLiteral("temp")] = QStringLiteral("Snippets");
    EXPECT_TRUE(f.find(QStringLiteral("omega")).isEmpty());
    EXPECT_EQ(f.find(QStringLiteral("snippets")), QStringList { QStringLiteral("bar only") });

    // Moving a clip changes its folder name as well.
    f.s.edits().moveClipToFolder(cafe, ClipCategory::temp());
    EXPECT_EQ(f.find(QStringLiteral("snippets kitchen")), QStringList { QStringLiteral("Café au lait recipe") });

    // A clip that went away is not among the hits a longer query narrows.
    EXPECT_EQ(f.find(QStringLiteral("kitch")), QStringList { QStringLiteral("Café au lait recipe") });
    f.s.context().remove(*cafe);
    f.s.reloadClips(false, false);
    EXPECT_TRUE(f.find(QStringLiteral("kitche")).isEmpty());
}

// A word never holds the space before the folder name, so matching the
// folder name apart from the rest of the text must give what the whole
// folded text gives, also where folding changes the length or the edges.
TEST(ClipSearch, FolderNamesMatchAsPartOfTheText)
{
    SearchFixture f;
    f.add(f.h(QStringLiteral("\u0301accent first")), std::nullopt);
    f.add(f.h(QStringLiteral("ends in ﬁ")), ClipCategory::personal());
    f.folderNames[QStringLiteral("history")] = QStringLiteral("\u0308Ｈistory ǅ");
    f.folderNames[QStringLiteral("personal")] = QStringLiteral("ﬁnal İ");
    const QStringList queries { QStringLiteral("accent"), QStringLiteral("history"), QStringLiteral("dz"),
        QStringLiteral("ﬁ"), QStringLiteral("fi"), QStringLiteral("final"), QStringLiteral("i̇"), QStringLiteral("first history") };
    for (const QString& query : queries) {
        const QStringList words = ClipSearchIndex::words(ClipSearchIndex::fold(query));
        QStringList expected;
        for (const ClipItemPtr& clip : f.s.clips()) {
            const QString folder = f.folderNames.value(clip->categoryRaw(), ClipCategory::fallback(clip->categoryRaw()).displayName);
            const ClipSearchIndex index = ClipSearchIndex::build(ClipSearchIndex::Signature::of(*clip, folder));
            if (std::all_of(words.cbegin(), words.cend(), [&](const QString& word) { return index.matches(word); }))
                expected.append(clip->previewTitle());
        }
        EXPECT_EQ(f.find(query), expected) << query.toStdString();
        EXPECT_FALSE(expected.isEmpty()) << query.toStdString();
    }
}

// The i-th of a history of plain notes, each its own text.
ParsedClip numberedNote(qsizetype i)
{
    ParsedClip parsed;
    parsed.kind = ClipKind::text;
    parsed.previewTitle = QStringLiteral("note %1").arg(i);
    parsed.fingerprint.value = QStringLiteral("fp-%1").arg(i);
    return parsed;
}

TEST(ClipSearch, TheColumnIsLaidOutInSlicesWhenAskedAndASearchBeforeTheLastIsExact)
{
    StoreHarness h;
    h.preferences->setMaxClips(10000);
    const qsizetype count = ClipSearch::searchTextSliceSize + 300;
    {
        ClipStore& s = h.open();
        for (qsizetype i = 0; i < count; ++i) {
            ParsedClip parsed = numberedNote(i);
            s.context().insert(ClipItem::initFromParsedClip(parsed, ClipCategory::history(), h.clock.now().addingSeconds(double(i))));
        }
        ASSERT_TRUE(s.context().save().has_value());
    }
    ClipStore& s = h.open();
    ASSERT_EQ(s.clips().size(), count);
    const QHash<QString, QString> names;
    QStringList expected;
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (QString::number(i).contains(u'1'))
            expected.append(QStringLiteral("note %1").arg(i));
    }
    auto find = [&](const QString& query = QStringLiteral("note 1")) {
        QStringList found;
        for (const ClipItemPtr& clip : s.search().searchClips(ClipCategory::history(), query, {}, true, names))
            found.append(clip->previewTitle());
        return found;
    };
    // The launch's texts go as a hiding lets them go: what follows is a
    // later showing's.
    EXPECT_EQ(find(), expected);
    s.search().releaseSearchColumn();
    h.clock.advance(10);
    EXPECT_EQ(s.search().searchColumnRows(), 0) << "nothing is folded until it is asked for";

    s.search().scheduleSearchTextFolding();
    h.clock.advance(ClipSearch::searchTextSliceDelay);
    EXPECT_EQ(s.search().searchColumnRows(), ClipSearch::searchTextSliceSize);
    // The oldest clips come last in the list and are not laid out yet: the
    // search lays them out and folds each clip once.
    EXPECT_EQ(find(), expected);
    EXPECT_EQ(s.search().searchColumnRows(), count);
    EXPECT_EQ(s.search().searchColumnFolds(), quint64(count));

    // A clip that changes between two slices starts the layout over; the
    // rows of the others are copied, and the slices still end complete.
    s.search().releaseSearchColumn();
    s.search().scheduleSearchTextFolding();
    h.clock.advance(ClipSearch::searchTextSliceDelay);
    const QString newest = s.clips().first()->previewTitle();
    s.edits().renameClip(s.clips().first(), QStringLiteral("Renamed"));
    h.clock.advance(1);
    EXPECT_EQ(s.search().searchColumnRows(), count);
    EXPECT_EQ(s.search().searchColumnFolds(), quint64(count + 1));
    EXPECT_EQ(find(QStringLiteral("renamed")), QStringList { newest });
    EXPECT_EQ(find(), expected);

    // Hiding the shelf lets the column go; slices still due lay nothing out,
    // and the next search is as exact.
    s.search().scheduleSearchTextFolding();
    s.search().releaseSearchColumn();
    h.clock.advance(1);
    EXPECT_EQ(s.search().searchColumnRows(), 0);
    EXPECT_EQ(find(), expected);
}

// A large history saved and opened again, as a launch finds it: the clips'
// boxes stay in their rows.
struct LaunchedHistory {
    static constexpr qsizetype count = 3000;
    StoreHarness h;
    QStringList expected;

    LaunchedHistory()
    {
        h.preferences->setMaxClips(10000);
        ClipStore& s = h.open();
        for (qsizetype i = 0; i < count; ++i) {
            ParsedClip parsed = numberedNote(i);
            parsed.source = i % 3 == 0 ? SourceApplication { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), std::nullopt }
                                       : SourceApplication { std::nullopt, QStringLiteral("Terminal"), std::nullopt };
            s.context().insert(ClipItem::initFromParsedClip(parsed, ClipCategory::history(), h.clock.now().addingSeconds(double(i))));
        }
        EXPECT_TRUE(s.context().save().has_value());
        // A first launch over them does once what the file asks of a launch
        // (rows sealed again to themselves), as the user's own first start.
        ClipStore& primed = h.open();
        EXPECT_TRUE(primed.context().save().has_value());
        for (qsizetype i = count - 1; i >= 0; --i) {
            if (QString::number(i).contains(QStringLiteral("12")))
                expected.append(QStringLiteral("note %1").arg(i));
        }
    }

    static QStringList find(ClipStore& s, const QString& query = QStringLiteral("note 12"))
    {
        QStringList found;
        for (const ClipItemPtr& clip : s.search().searchClips(ClipCategory::history(), query, {}, true, {}))
            found.append(clip->previewTitle());
        return found;
    }

    static QStringList sourceNames(ClipStore& s)
    {
        QStringList names;
        for (const ClipSearchColumn::Source& source : s.search().sourceApps())
            names.append(source.name + u'/' + source.bundleIdentifier.value_or(QStringLiteral("-")));
        return names;
    }
};

// The launch's texts are made on a thread of their own; a search typed at
// once neither waits for it nor makes them on its own thread: it answers
// over the newest clips while that thread has made nothing, and once the
// texts are in the store says so, and the same search finds every clip.
TEST(ClipSearch, ASearchTypedAtOnceAfterALaunchAnswersOverTheNewestAndAgainOnceTheLaunchsTextsAreIn)
{
    LaunchedHistory history;
    // The thread waits before its first block until the test lets it go
    // (at the latest as the test ends, before the store joins it).
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool threadWaiting = false;
        bool released = false;
        void release()
        {
            {
                const std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
        ~Gate() { ClipSearchPreparation::setBeforePreparingForTests({}); }
    } gate;
    auto& [mutex, changed, threadWaiting, released] = gate;
    ClipSearchPreparation::setBeforePreparingForTests([&] {
        std::unique_lock lock(mutex);
        threadWaiting = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    {
        struct ReleaseAtEnd {
            Gate& gate;
            ~ReleaseAtEnd() { gate.release(); }
        } releaseAtEnd { gate };
        ClipStore& s = history.h.open();
        ASSERT_EQ(s.clips().size(), LaunchedHistory::count);
        QStringList events;
        QObject::connect(&s, &PublishedClips::searchTextsPrepared, [&] { events.append(QStringLiteral("prepared")); });
        // The walk of the boxes starts the thread; it waits.
        QDeadlineTimer deadline(std::chrono::seconds(60));
        const auto walkUntil = [&](const std::function<bool()>& done) {
            while (!done() && !deadline.hasExpired()) {
                history.h.clock.advance(ClipSearch::preparationWalkDelay);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            return done();
        };
        ASSERT_TRUE(walkUntil([&] {
            const std::lock_guard lock(mutex);
            return threadWaiting;
        }));
        ASSERT_TRUE(s.search().preparing());

        // Over the newest clips alone, twice (the second keystroke too).
        QStringList newest;
        for (const QString& title : history.expected) {
            if (title.mid(5).toInt() >= LaunchedHistory::count - 400)
                newest.append(title);
        }
        ASSERT_FALSE(newest.isEmpty());
        EXPECT_FALSE(LaunchedHistory::find(s, QStringLiteral("note 1")).isEmpty());
        EXPECT_EQ(LaunchedHistory::find(s), newest);
        events.append(QStringLiteral("answered"));
        EXPECT_TRUE(s.search().preparing()) << "the search made the launch's texts itself";
        EXPECT_EQ(LaunchedHistory::sourceNames(s),
            (QStringList { QStringLiteral("Terminal/-"), QStringLiteral("Text Editor/org.gnome.TextEditor") }));
        {
            const std::lock_guard lock(mutex);
            EXPECT_FALSE(released);
        }

        gate.release();
        ASSERT_TRUE(walkUntil([&] { return !s.search().preparing(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(events, (QStringList { QStringLiteral("answered"), QStringLiteral("prepared") }));
        const quint64 foldsBefore = s.search().searchColumnFolds();
        EXPECT_EQ(LaunchedHistory::find(s), history.expected);
        EXPECT_EQ(s.search().searchColumnFolds(), foldsBefore) << "the whole answer folded no text on the main thread";
    }
}

// Without a search, the launch's thread makes the column: the first
// keystroke only scans it, and naming the source applications opens no box.
TEST(ClipSearch, TheLaunchsTextsAreMadeBesideTheMainThreadForTheFirstSearch)
{
    LaunchedHistory history;
    ClipStore& s = history.h.open();
    QDeadlineTimer deadline(std::chrono::seconds(60));
    while (s.search().preparing() && !deadline.hasExpired()) {
        history.h.clock.advance(ClipSearch::preparationWalkDelay);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_FALSE(s.search().preparing());
    EXPECT_EQ(s.search().searchColumnRows(), LaunchedHistory::count) << "laid out before any search";
    const qint64 opened = s.context().pendingBoxesOpened();
    const qsizetype hits = s.search().searchClips(ClipCategory::history(), QStringLiteral("note 12"), {}, true, {}).size();
    EXPECT_EQ(LaunchedHistory::sourceNames(s),
        (QStringList { QStringLiteral("Terminal/-"), QStringLiteral("Text Editor/org.gnome.TextEditor") }));
    EXPECT_EQ(s.context().pendingBoxesOpened(), opened) << "no clip's box was opened to search or name the sources";
    EXPECT_EQ(s.search().searchColumnFolds(), 0u);
    EXPECT_EQ(hits, history.expected.size());
    EXPECT_EQ(LaunchedHistory::find(s), history.expected);
    // The words of a clip's application and kind, which its label holds,
    // match beside those of its own text, as one text would.
    QStringList fromEditor;
    for (const QString& title : std::as_const(history.expected)) {
        if (title.section(u' ', 1).toInt() % 3 == 0)
            fromEditor.append(title);
    }
    EXPECT_EQ(LaunchedHistory::find(s, QStringLiteral("GNOME 12 note")), fromEditor);
    EXPECT_EQ(LaunchedHistory::find(s, QStringLiteral("note text 12")), history.expected);
    EXPECT_TRUE(LaunchedHistory::find(s, QStringLiteral("terminal gnome")).isEmpty());

    // A clip renamed since is folded again, the others copied.
    const QString newest = s.clips().first()->previewTitle();
    s.edits().renameClip(s.clips().first(), QStringLiteral("Renamed"));
    EXPECT_EQ(LaunchedHistory::find(s, QStringLiteral("renamed")), QStringList { newest });
    EXPECT_EQ(s.search().searchColumnFolds(), 1u);
}

} // namespace
} // namespace vorlen::test::storecore
