/*
 * Checks which clip a move along the rail selects, which anchor, if any, the rail must scroll to,
 * and whether the preview moves too. No widget is built: a list of ids stands for the clips and a
 * hand-made viewport supplies the width, the scroll offset and each card's frame. A table of cases
 * runs over ten cards, and separate tests cover the vertical directions, an empty rail and the
 * span used when nothing is selected.
 */
#include "shelf/keys/RailKeyboardNavigation.h"

#include "support/NamedCase.h"

#include <gtest/gtest.h>

namespace vorlen {
namespace {

using D = RailMoveDirection;
using R = RailScrollAnchor;

QList<QUuid> railIDs(int count)
{
    QList<QUuid> ids;
    // Counting from 1 keeps the first id from being the null QUuid, and the ids are the same on
    // every run.
    for (int i = 0; i < count; ++i)
        ids.append(QUuid(static_cast<uint>(i + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    return ids;
}

// The rail's fixed stride: x = 20 + 266 * index, 246 wide.
RailViewport viewport(const QList<QUuid>& ids, double width = 1280, double offset = 0)
{
    RailViewport v;
    v.width = width;
    v.offset = offset;
    v.hasFrames = true;
    // The ids are captured by value, so the lookup still works after a temporary list passed in is
    // gone.
    v.frameOf = [ids](const QUuid& id) -> std::optional<QRectF> {
        const qsizetype index = ids.indexOf(id);
        if (index < 0)
            return std::nullopt;
        return QRectF(20 + 266.0 * index, 0, 246, 300);
    };
    return v;
}

struct MoveCase {
    const char* name;
    D direction;
    int selected; // -1: nothing selected
    int expected;
    // Empty means the rail must stay where it is.
    std::optional<R> reveal;
    bool movesPreview = true;
    double offset = 0;
    double width = 1280;
};

// At offset 0 and width 1280, card 3 spans 818 to 1064 and is wholly in view, but card 4 spans
// 1084 to 1330 and is cut off, so landing on it needs a reveal. At offset 1094 the same card 4 is
// cut at the leading edge instead.
const MoveCase moveCases[] = {
    { "RightOntoSecondStaysPut", D::right, 0, 1, std::nullopt },
    { "RightOntoFourthStaysPut", D::right, 2, 3, std::nullopt },
    { "RightOntoFifthRevealsTrailing", D::right, 3, 4, R::trailingInset },
    { "LeftOntoFifthRevealsTrailing", D::left, 5, 4, R::trailingInset },
    { "LeftOntoFirstRevealsLeading", D::left, 1, 0, R::leading },
    { "LeftOnFirstStaysAndRevealsLeading", D::left, 0, 0, R::leading },
    { "RightOnLastStays", D::right, 9, 9, R::trailingInset },
    { "NothingSelectedRightTakesFirstOfSpan", D::right, -1, 0, R::leading, false },
    { "NothingSelectedLeftTakesLastOfSpan", D::left, -1, 4, R::trailingInset, false },
    // Nothing known of the width yet: the ends of the rail, revealed by direction.
    { "NoWidthRightTakesFirst", D::right, -1, 0, R::trailingInset, false, 0, 0 },
    { "NoWidthLeftTakesLast", D::left, -1, 9, R::leading, false, 0, 0 },
    // Scrolled by hand so cards 4..8 show: the real visible range decides.
    { "ScrolledRightOntoVisibleCardStaysPut", D::right, 5, 6, std::nullopt, true, 4 * 266.0 },
    { "ScrolledRightOntoHiddenCardRevealsIt", D::right, 1, 2, R::leading, true, 4 * 266.0 },
    { "ScrolledLeftPastTheLeadingEdge", D::left, 5, 4, R::leading, true, 4 * 266.0 + 30 },
};

class RailMoves : public testing::TestWithParam<MoveCase> { };

TEST_P(RailMoves, SelectAndReveal)
{
    const MoveCase& c = GetParam();
    const QList<QUuid> ids = railIDs(10);
    std::optional<QUuid> selected;
    // An index of -1 must not reach the list, so the selection stays empty.
    if (c.selected >= 0)
        selected = ids[c.selected];
    const std::optional<RailMove> move
        = RailKeyboardNavigation::move(c.direction, ids, selected, viewport(ids, c.width, c.offset));
    // Stops the case here, since the lines below dereference the move.
    ASSERT_TRUE(move);
    EXPECT_EQ(move->clipID, ids[c.expected]);
    EXPECT_EQ(move->reveal, c.reveal);
    EXPECT_EQ(move->movesPreview, c.movesPreview);
}

INSTANTIATE_TEST_SUITE_P(Moves, RailMoves, testing::ValuesIn(moveCases), test::caseName);

TEST(RailKeyboardNavigation, UpDownAndEmptyRailDoNothing)
{
    const QList<QUuid> ids = railIDs(3);
    EXPECT_FALSE(RailKeyboardNavigation::move(D::up, ids, ids[0], viewport(ids)));
    EXPECT_FALSE(RailKeyboardNavigation::move(D::down, ids, ids[0], viewport(ids)));
    EXPECT_FALSE(RailKeyboardNavigation::move(D::right, {}, std::nullopt, viewport({})));
}

TEST(RailKeyboardNavigation, LeadingSpanIsTheFirstFiveCardsOfA1280Rail)
{
    const QList<QUuid> ids = railIDs(40);
    // The fifth card counts though only partly in view: it starts at 1084, while the sixth starts
    // at 1350, past the edge.
    EXPECT_EQ(RailKeyboardNavigation::leadingSpanClips(ids, viewport(ids)), ids.mid(0, 5));
    // A selected clip that left the rail counts as no selection.
    const std::optional<RailMove> move
        = RailKeyboardNavigation::move(D::left, ids, QUuid::createUuid(), viewport(ids));
    ASSERT_TRUE(move);
    EXPECT_EQ(move->clipID, ids[4]);
}

} // namespace
} // namespace vorlen
