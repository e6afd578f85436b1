/*
 * Paints the paste helper and turns pointer, wheel and key input into calls on its controller,
 * which owns the clips and the selection. Sizes are measured in design units, and painting, hit
 * testing and tool tips take their rectangles from the same frame functions, so what is seen is
 * what is clicked. Pointer positions must be converted to design units before they meet those
 * frames. The view itself keeps the scroll offset, the hovered row, the pressed target and cached
 * row texts. After input changes the selection, it repaints and tells the accessibility
 * announcers.
 */
#include "panels/PasteHelperPopoverView.h"

#include "cards/ClipCardPresentation.h"
#include "cards/ClipCardTexts.h"
#include "model/ClipItem.h"
#include "panels/PasteHelperAccessible.h"
#include "previews/ThumbnailService.h"
#include "ui/look/ColorScheme.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"
#include "ui/controls/ToolTips.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QTimer>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

// Resources of a static library are registered by hand, outside any namespace.
static void initPanelsArtwork()
{
    // The macro declares a function at global scope. Used inside a namespace, the declaration
    // would name a function of that namespace, and linking would fail.
    Q_INIT_RESOURCE(PanelsArtwork);
}

namespace vorlen {

namespace {

// These are design units, not pixels. DesignScale converts at the edges: the size hint, the
// pointer positions and the geometry of the row widget.
constexpr double padding = 14;
constexpr double spacing = 14;
constexpr double listPadding = 6;
constexpr double rowSpacing = 6;
constexpr double rowMinHeight = 54;

// Each font is built at its first use rather than at program load, then kept for measuring and
// painting alike. Both must use the same font, or text would not fit the space measured for it.
const SystemFont& titleFont() { static const SystemFont font(14, FontWeight::semibold); return font; }
const SystemFont& smallFont() { static const SystemFont font(11.5, FontWeight::medium); return font; }
const SystemFont& rowTitleFont() { static const SystemFont font(13.5, FontWeight::semibold); return font; }
const SystemFont& labelFont() { static const SystemFont font(13, FontWeight::semibold); return font; }
const SystemFont& badgeFont() { static const SystemFont font(9.5, FontWeight::bold, FontDesign::rounded); return font; }

const QString emptySentence = QStringLiteral("Copy something, then use the helper again to paste it quickly.");

// Light value, dark value.
double pick(ColorScheme scheme, double light, double dark) { return scheme == ColorScheme::dark ? dark : light; }

// The two numbers are opacities laid on the named colour, not colours: 0.78 and 0.38 mean 78
// percent in the light scheme and 38 percent in the dark one.
QColor tone(SystemColor name, ColorScheme scheme, double light, double dark)
{
    return withOpacity(SystemColors::color(name, scheme), pick(scheme, light, dark));
}

void roundedBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& border)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, 1));
    // A stroke is centred on its path, so a line of width 1 needs half a unit of inset to stay
    // wholly inside the rectangle.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Counts lines by filling each with whole words. For width 100, a space of 4 and words of 40, 50
// and 30, the first line reaches 94; adding the third word would make 128, so the count is 2.
// Empty text counts as one line.
int wrappedLineCount(const SystemFont& font, const QString& text, double width)
{
    int lines = 1;
    double line = 0;
    const double space = font.width(QStringLiteral(" "));
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const double w = font.width(word);
        // The test for line > 0 lets a word wider than the whole width stand on the line it
        // starts, instead of adding an empty line before it.
        if (line > 0 && line + space + w > width) {
            ++lines;
            line = w;
        } else {
            line += (line > 0 ? space : 0) + w;
        }
    }
    return lines;
}

// The header tile's artwork, our own: a clipboard on a blue disc.
QSvgRenderer& settingsArtwork()
{
    // Made once, on the first paint, and never deleted, so no destructor runs for it at program
    // exit. The resource must be registered before the renderer opens its path, hence both steps
    // in one initialiser.
    static QSvgRenderer* renderer = [] {
        initPanelsArtwork();
        return new QSvgRenderer(QStringLiteral(":/panels/TamrixSettingsArtwork.svg"));
    }();
    return *renderer;
}

} // namespace

// The steps depend on each other: measuring reads the controller's clips, and the row texts must
// exist before anything asks for a row. The announcers come last, as refreshRowTexts() uses them
// once they are set.
PasteHelperPopoverView::PasteHelperPopoverView(ClipItemList clips, ThumbnailService* thumbnails,
    PasteHelperPopoverLayout layout, PasteHelperPopoverActions actions, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(clips), layout, std::move(actions))
    , m_thumbnails(thumbnails)
{
    setObjectName(QStringLiteral("pasteHelperPopover"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Its selected row shows where the keyboard is.
    FocusRing::setShown(*this, false);
    m_metrics = measure();
    m_rows = new PasteHelperRows(this);
    // The row widget lies over the list and stands for it towards screen readers. Mouse events
    // pass through it and it takes no focus, so this view goes on handling both for the rows.
    m_rows->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_rows->setFocusPolicy(Qt::NoFocus);
    refreshRowTexts();
    if (m_thumbnails)
        connect(m_thumbnails, &ThumbnailService::changed, this, [this] {
            // Repaints the view itself only when a text changed. A new thumbnail alone changes no
            // text, which is why update() follows in any case.
            refreshRowTexts();
            update();
        });
    installPasteHelperAccessibility();
    // Made before m_announcer, which refreshRowTexts() tests: once that one is set,
    // announceSelection() can use both.
    m_rowAnnouncer = new AccessibleSelectionAnnouncer(*m_rows, [this] { return PasteHelperRowsAccessible::selectedKey(*this); });
    m_announcer = new AccessibleSelectionAnnouncer(*this, [this] { return PasteHelperAccessible::selectedKey(*this); });
}

PasteHelperPopoverView::~PasteHelperPopoverView() = default;

// Adds up the heights of the parts from top to bottom in design units. The paddings and gaps used
// here are repeated where the parts are painted, so a change to one needs the same change to the
// other.
PasteHelperPopoverView::Metrics PasteHelperPopoverView::measure() const
{
    Metrics m;
    // At least 30, the side of the artwork tile, so the tile fits even with small fonts.
    m.header = std::max(30.0, titleFont().lineHeight() + 2 + smallFont().lineHeight());
    // With line heights of 17 and 14 this is 9 + 17 + 2 + 14 + 9 = 51, which the minimum raises to
    // 54.
    m.row = std::max(rowMinHeight, 9 + rowTitleFont().lineHeight() + 2 + smallFont().lineHeight() + 9);
    const int count = int(m_controller.clips().size());
    if (count == 0) {
        // The 24 is an inset of 12 on both sides of the list box. paintEvent() wraps the sentence
        // to the same width; with another one, the line count would no longer match what is drawn.
        m.emptySentenceLines = wrappedLineCount(smallFont(), emptySentence, width - 2 * padding - 24);
        m.listContent = 12 + std::max(SymbolIcons::glyphSide(14), labelFont().lineHeight()) + 8
            + m.emptySentenceLines * smallFont().lineHeight() + 12;
        // Content and visible height are equal here, so the empty state has no room to scroll.
        m.list = m.listContent;
    } else {
        // There is one gap fewer than there are rows: three rows of 54 take 12 + 162 + 12 = 186.
        m.listContent = 2 * listPadding + count * m.row + (count - 1) * rowSpacing;
        // Past the limit the box stops growing, and the difference between listContent and list
        // becomes the scroll range.
        m.list = std::min(m.listContent, listMaxHeight);
    }
    m.viewMore = 9 + std::max(18.0, labelFont().lineHeight() + 1 + smallFont().lineHeight()) + 9;
    m.total = padding + m.header + spacing + m.list + spacing + m.viewMore + padding;
    return m;
}

QSize PasteHelperPopoverView::sizeHint() const
{
    return DesignScale::toPixels(*this, QSizeF(width, m_metrics.total));
}

QRectF PasteHelperPopoverView::closeButtonFrame() const
{
    // Centred in the header's height, which may exceed the button's 24 when the fonts are tall.
    return QRectF(width - padding - 24, padding + (m_metrics.header - 24) / 2, 24, 24);
}

QRectF PasteHelperPopoverView::listFrame() const
{
    return QRectF(padding, padding + m_metrics.header + spacing, width - 2 * padding, m_metrics.list);
}

// Gives the row's place after scrolling, so the result may lie partly or wholly outside the list
// box. With rows of 54 and no scrolling, row 2 starts 6 + 2 * 60 = 126 below the list's top. The
// index is not checked.
QRectF PasteHelperPopoverView::rowFrame(int index) const
{
    const QRectF list = listFrame();
    return QRectF(list.left() + listPadding, list.top() + listPadding + index * (m_metrics.row + rowSpacing) - m_scroll,
        list.width() - 2 * listPadding, m_metrics.row);
}

QRectF PasteHelperPopoverView::viewMoreFrame() const
{
    return QRectF(padding, listFrame().bottom() + spacing, width - 2 * padding, m_metrics.viewMore);
}

// Answers -1 for the close button, a clip's index for its row, the clip count for "View More", and
// nothing elsewhere, including the gaps between rows. The count matches the controller's index for
// "View More", so a result of 0 or more can be used as a selection.
std::optional<int> PasteHelperPopoverView::hit(QPointF point) const
{
    if (closeButtonFrame().contains(point))
        return -1;
    if (viewMoreFrame().contains(point))
        return int(m_controller.clips().size());
    // Rows scrolled out of the list keep frames above or below it. Without this test, a point
    // outside the box could hit a row that is not visible there.
    if (!listFrame().contains(point))
        return std::nullopt;
    for (int i = 0; i < m_controller.clips().size(); ++i)
        if (rowFrame(i).contains(point))
            return i;
    return std::nullopt;
}

// Paints from back to front: background, header, list or empty state, and the "View More" row
// last. It works in design units throughout and changes no state of the view.
void PasteHelperPopoverView::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const QRectF bounds(0, 0, width, m_metrics.total);
    QPainterPath outline;
    outline.addRoundedRect(bounds, 16, 16);

    // Background: the material, the control tint over it, then the border.
    // No desktop here blurs what lies behind a window, and the rows' text is
    // unreadable over another window's: the material lies on a solid base.
    painter.setClipPath(outline);
    painter.fillRect(bounds, SystemColors::color(SystemColor::windowBackground, scheme));
    painter.fillRect(bounds, SystemColors::color(SystemColor::ultraThinMaterial, scheme));
    painter.fillRect(bounds, tone(SystemColor::controlBackground, scheme, 0.78, 0.38));
    painter.setClipping(false);
    painter.setPen(QPen(tone(SystemColor::separator, scheme, 0.42, 0.26), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    // Clipping was off for the border. Setting the path turns it on again, and the later clips
    // intersect with it, so the tile and the rows cannot paint beyond the rounded corners.
    painter.setClipPath(outline);

    const QColor primary = SystemColors::color(SystemColor::label, scheme);
    const QColor secondary = SystemColors::color(SystemColor::secondaryLabel, scheme);

    // Header: artwork tile, title block, close button.
    const double headerTop = padding;
    const QRectF tile(padding, headerTop + (m_metrics.header - 30) / 2, 30, 30);
    roundedBox(painter, tile, 10, tone(SystemColor::windowBackground, scheme, 0.98, 0.44),
        withOpacity(primary, pick(scheme, 0.08, 0.14)));
    {
        QSvgRenderer& artwork = settingsArtwork();
        const QRectF art(tile.center().x() - 9, tile.center().y() - 9, 18, 18);
        // The saved state brings back the outline clip after the artwork. Without the restore, the
        // rest of the header would be cut to the small circle.
        painter.save();
        QPainterPath circle;
        circle.addEllipse(art);
        painter.setClipPath(circle, Qt::IntersectClip);
        artwork.render(&painter, art);
        painter.restore();
    }
    const double textLeft = tile.right() + 10;
    const double textWidth = closeButtonFrame().left() - 8 - textLeft;
    // Centres the two text lines in the header: a block of 26 in a header of 30 starts 2 below its
    // top.
    const double blockTop = headerTop + (m_metrics.header - (titleFont().lineHeight() + 2 + smallFont().lineHeight())) / 2;
    painter.setPen(primary);
    titleFont().drawLine(painter, QRectF(textLeft, blockTop, textWidth, titleFont().lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("Vorlen Paste Helper"));
    painter.setPen(secondary);
    smallFont().drawLine(painter,
        QRectF(textLeft, blockTop + titleFont().lineHeight() + 2, textWidth, smallFont().lineHeight()),
        Qt::AlignLeft | Qt::AlignVCenter, m_controller.recentCountText());
    const QRectF close = closeButtonFrame();
    roundedBox(painter, close, 8, tone(SystemColor::windowBackground, scheme, 0.7, 0.26),
        withOpacity(primary, pick(scheme, 0.08, 0.12)));
    SymbolIcons::paint(painter, close, QStringLiteral("xmark"), 10, secondary);

    // The list, or the empty state, in one framed box.
    const QRectF list = listFrame();
    const QColor listFill = scheme == ColorScheme::dark ? withOpacity(SystemColors::color(SystemColor::controlBackground, scheme), 0.34)
                                                        : withOpacity(SystemColors::color(SystemColor::windowBackground, scheme), 0.58);
    roundedBox(painter, list, 14, listFill, withOpacity(primary, pick(scheme, 0.07, 0.1)));
    const ClipItemList& clips = m_controller.clips();
    if (clips.isEmpty()) {
        // The same height measure() reserves for this line. The sentence starts 8 below it, as
        // counted there.
        const double rowHeight = std::max(SymbolIcons::glyphSide(14), labelFont().lineHeight());
        const QRectF symbol(list.left() + 12, list.top() + 12 + (rowHeight - SymbolIcons::glyphSide(14)) / 2,
            SymbolIcons::glyphSide(14), SymbolIcons::glyphSide(14));
        SymbolIcons::paint(painter, symbol, QStringLiteral("tray"), 14, secondary);
        painter.setPen(primary);
        labelFont().drawLine(painter, QRectF(symbol.right() + 8, list.top() + 12, list.width() - 24, rowHeight),
            Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("No recent clips"));
        painter.setPen(secondary);
        smallFont().drawWrapped(painter,
            QRectF(list.left() + 12, list.top() + 12 + rowHeight + 8, list.width() - 24,
                m_metrics.emptySentenceLines * smallFont().lineHeight() + 1),
            emptySentence, int(m_metrics.emptySentenceLines));
    } else {
        painter.save();
        QPainterPath listClip;
        listClip.addRoundedRect(list, 14, 14);
        // Cuts rows that are partly scrolled out along the list's rounded box.
        painter.setClipPath(listClip, Qt::IntersectClip);
        for (int i = 0; i < clips.size(); ++i) {
            const QRectF row = rowFrame(i);
            // Skips rows wholly above or below the box; a row showing only in part is still
            // painted.
            if (row.bottom() < list.top() || row.top() > list.bottom())
                continue;
            paintRow(painter, i, row);
        }
        painter.restore();
    }

    // "View More".
    const QRectF more = viewMoreFrame();
    // "View More" has a selected look but no hovered one, since the pointer entering it selects it
    // at once.
    const bool moreSelected = m_controller.isViewMoreSelected();
    const QColor accent = SystemColors::color(SystemColor::accent, scheme);
    if (moreSelected)
        roundedBox(painter, more, 12, withOpacity(accent, pick(scheme, 0.16, 0.24)), withOpacity(accent, pick(scheme, 0.36, 0.42)));
    else
        roundedBox(painter, more, 12, tone(SystemColor::windowBackground, scheme, 0.7, 0.26),
            withOpacity(primary, pick(scheme, 0.08, 0.12)));
    const QRectF moreSymbol(more.left() + 10, more.center().y() - 9, 18, 18);
    SymbolIcons::paint(painter, moreSymbol, QStringLiteral("rectangle.bottomthird.inset.filled"), 14, primary);
    const double moreText = moreSymbol.right() + 10;
    const double moreBlock = labelFont().lineHeight() + 1 + smallFont().lineHeight();
    const double moreTop = more.center().y() - moreBlock / 2;
    painter.setPen(primary);
    // The text stops 30 short of the right edge, where the chevron is drawn.
    labelFont().drawLine(painter, QRectF(moreText, moreTop, more.right() - moreText - 30, labelFont().lineHeight()),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("View More"));
    painter.setPen(secondary);
    smallFont().drawLine(painter,
        QRectF(moreText, moreTop + labelFont().lineHeight() + 1, more.right() - moreText - 30, smallFont().lineHeight()),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Open the full shelf"));
    const double chevron = SymbolIcons::glyphSide(11);
    SymbolIcons::paint(painter, QRectF(more.right() - 10 - chevron, more.center().y() - chevron / 2, chevron, chevron),
        QStringLiteral("chevron.right"), 11, SystemColors::color(SystemColor::tertiaryLabel, scheme));
}

// Paints one row at the frame given. The index must be valid both for the clips and for the cached
// texts, which have an entry for each clip in the same order.
void PasteHelperPopoverView::paintRow(QPainter& painter, int index, const QRectF& row) const
{
    const ColorScheme scheme = colorSchemeOf(*this);
    const ClipItem& clip = *m_controller.clips()[index];
    const QColor primary = SystemColors::color(SystemColor::label, scheme);
    const QColor secondary = SystemColors::color(SystemColor::secondaryLabel, scheme);
    const QColor accent = SystemColors::color(SystemColor::accent, scheme);
    // Selected wins over hovered.
    if (m_controller.selectedIndex() == index)
        roundedBox(painter, row, 10, withOpacity(accent, pick(scheme, 0.16, 0.24)), withOpacity(accent, pick(scheme, 0.36, 0.42)));
    else if (m_hoveredRow == index)
        roundedBox(painter, row, 10, tone(SystemColor::controlBackground, scheme, 0.96, 0.5),
            tone(SystemColor::separator, scheme, 0.58, 0.38));
    else
        roundedBox(painter, row, 10, tone(SystemColor::windowBackground, scheme, 0.34, 0.16),
            tone(SystemColor::separator, scheme, 0.28, 0.18));

    const QRectF tile(row.left() + 12, row.center().y() - 18, 36, 36);
    const QColor tileFill = scheme == ColorScheme::dark ? withOpacity(SystemColors::color(SystemColor::windowBackground, scheme), 0.54)
                                                        : withOpacity(SystemColors::color(SystemColor::controlBackground, scheme), 0.92);
    painter.save();
    QPainterPath tileClip;
    tileClip.addRoundedRect(tile, 8, 8);
    painter.setClipPath(tileClip, Qt::IntersectClip);
    painter.fillRect(tile, tileFill);
    // Looked up again at each paint, so once the service signals a change, the repaint shows the
    // new image in place of the symbol.
    const std::optional<QImage> thumbnail = m_thumbnails ? m_thumbnails->cachedImage(clip) : std::nullopt;
    if (thumbnail && !thumbnail->isNull()) {
        // Filling the tile: the image's middle, cut to a square.
        const QSizeF size = thumbnail->size();
        // The source rectangle is in the image's own pixels: a 400 x 300 image uses a side of 300
        // and starts at x = 50, y = 0.
        const double side = std::min(size.width(), size.height());
        painter.drawImage(tile, *thumbnail, QRectF((size.width() - side) / 2, (size.height() - side) / 2, side, side));
    } else {
        SymbolIcons::paint(painter, tile, PasteHelperPopoverController::symbolName(clip.kind()), 14, secondary);
    }
    painter.restore();
    painter.setPen(QPen(withOpacity(primary, pick(scheme, 0.06, 0.1)), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const RowLayout layout = rowLayout(index);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone(SystemColor::windowBackground, scheme, 0.88, 0.4));
    // A radius of half the height makes the ends full half circles, whatever the font's line
    // height.
    painter.drawRoundedRect(layout.badge, layout.badge.height() / 2, layout.badge.height() / 2);
    painter.setPen(secondary);
    badgeFont().drawLine(painter, layout.badge, Qt::AlignCenter, PasteHelperPopoverController::badgeWord(clip.kind()));

    const PasteHelperRowTexts& texts = m_rowTexts.at(index);
    painter.setPen(primary);
    // The title may shrink to nine tenths of its size before it is cut at its end.
    rowTitleFont().shrunkToFit(texts.title, layout.title.width(), 0.9).drawLine(painter, layout.title,
        Qt::AlignLeft | Qt::AlignVCenter, texts.title);
    painter.setPen(secondary);
    smallFont().drawLine(painter, layout.detail, Qt::AlignLeft | Qt::AlignVCenter, texts.detail);
}

// Splits a row into title, badge and detail for paintRow() and rowTitleFrame(), so both agree on
// where the title is.
PasteHelperPopoverView::RowLayout PasteHelperPopoverView::rowLayout(int index) const
{
    const QRectF row = rowFrame(index);
    RowLayout layout;
    // The tile's inset, its side and the gap after it. The first two must match the tile rectangle
    // in paintRow(), or the text would run into the tile.
    const double textLeft = row.left() + 12 + 36 + 10;
    const double block = rowTitleFont().lineHeight() + 2 + smallFont().lineHeight();
    const double top = row.center().y() - block / 2;
    // Rows of similar clips differ late in their titles: the title takes the
    // row's whole width, and the badge stands beside the detail below it.
    layout.title = QRectF(textLeft, top, row.right() - 12 - textLeft, rowTitleFont().lineHeight());
    const double detailTop = layout.title.bottom() + 2;
    // An index without a clip gets an empty word instead of a read past the list; the badge is
    // then just its 16 of side padding.
    const QString badge = index >= 0 && index < m_controller.clips().size()
        ? PasteHelperPopoverController::badgeWord(m_controller.clips()[index]->kind())
        : QString();
    const double badgeWidth = badgeFont().width(badge) + 16;
    const double badgeHeight = badgeFont().lineHeight() + 8;
    // Centred on the detail line, clear of the title above it.
    const double badgeTop = std::max(detailTop + smallFont().lineHeight() / 2 - badgeHeight / 2, layout.title.bottom() + 1);
    // With a detail line of 14 at 30 and a badge 20 high, centring gives 27. The title ends at 28,
    // so the badge moves down to 29.
    layout.badge = QRectF(row.right() - 12 - badgeWidth, badgeTop, badgeWidth, badgeHeight);
    // Depends on the badge being placed first: a longer badge word leaves the detail less width.
    layout.detail = QRectF(textLeft, detailTop, layout.badge.left() - 8 - textLeft, smallFont().lineHeight());
    return layout;
}

QRectF PasteHelperPopoverView::rowTitleFrame(int index) const { return rowLayout(index).title; }

// The checked access throws for an index without a row, as does rowReaderName(), so callers must
// stay below the clip count.
const PasteHelperRowTexts& PasteHelperPopoverView::rowTexts(int index) const { return m_rowTexts.at(index); }

const QString& PasteHelperPopoverView::rowReaderName(int index) const { return m_rowReaderNames.at(index); }

// Rebuilds the painted texts and the names for screen readers, one entry per clip in list order.
// It runs at construction and again whenever the thumbnail service reports a change, as a file's
// wording may improve once the service knows the file.
void PasteHelperPopoverView::refreshRowTexts()
{
    std::vector<PasteHelperRowTexts> texts;
    std::vector<QString> names;
    texts.reserve(m_controller.clips().size());
    names.reserve(m_controller.clips().size());
    static const QList<ClipCategory> noFolders;
    for (const ClipItemPtr& clip : m_controller.clips()) {
        // A file's card wording needs the file; the service knows it once warmed.
        const std::optional<QUrl> fileURL = m_thumbnails ? m_thumbnails->fileURL(*clip) : std::nullopt;
        texts.push_back(PasteHelperPopoverController::rowTexts(*clip, fileURL));
        // The card's presentation, from what the thumbnail service gives a card.
        const ClipCardPresentation presentation = ClipCardPresentation::make(*clip,
            m_thumbnails ? m_thumbnails->textPreview(*clip) : std::nullopt,
            PasteHelperPopoverController::rowFileURL(*clip, fileURL),
            m_thumbnails ? m_thumbnails->textCharacterCount(*clip) : std::nullopt);
        names.push_back(ClipCardTexts(*clip, presentation, noFolders).readerName());
    }
    // Replaced without a comparison, because painting does not use these names. The texts below
    // are compared, so an unchanged set causes no repaint.
    m_rowReaderNames = std::move(names);
    if (texts != m_rowTexts) {
        m_rowTexts = std::move(texts);
        update();
    }
    // A reader hears a name that changed under the selection.
    if (m_announcer)
        announceSelection();
}

// Updates both announcers, as the selection may have crossed between the rows and "View More". The
// side that now holds it goes last, so a reader's latest news is where the selection went, not
// what it left.
void PasteHelperPopoverView::announceSelection()
{
    if (m_controller.isViewMoreSelected()) {
        m_rowAnnouncer->update();
        m_announcer->update();
    } else {
        m_announcer->update();
        m_rowAnnouncer->update();
    }
}

void PasteHelperPopoverView::placeRows()
{
    // A real child widget needs pixels, while the list's frame is in design units. It is set again
    // on resizing, showing and a change of scale; otherwise a reader would be told the wrong place
    // for the list.
    m_rows->setGeometry(PaintedItemsAccessible::pixelRect(*this, listFrame()));
}

void PasteHelperPopoverView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRows();
}

// Answers tool tip requests from the same hit test the clicks use. "View More" and empty places
// get an empty text.
bool PasteHelperPopoverView::event(QEvent* event)
{
    const bool answered = answerToolTip(*this, event, [this](QPoint widgetPoint) {
        const std::optional<int> target = hit(DesignScale::toDesign(*this, QPointF(widgetPoint)));
        if (target == -1)
            return QStringLiteral("Close");
        // A title cut short shows whole in the tip.
        if (target && *target >= 0 && *target < int(m_rowTexts.size()))
            return m_rowTexts.at(*target).title;
        return QString();
    });
    // Everything else must reach the base class, which hands events on to the key, mouse, show and
    // hide handlers below.
    return answered || QWidget::event(event);
}

// Offers the key to the controller first. A key it declines goes to the base class, so it can
// travel on to the parent.
void PasteHelperPopoverView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (m_controller.handleKeyDown(key, event->modifiers(), event->isAutoRepeat())) {
        event->accept();
        // Up and Down are the keys that move the selection, so the list scrolls for them alone and
        // stays put for the others.
        if (key == Qt::Key_Up || key == Qt::Key_Down)
            scrollSelectionIntoView();
        update();
        announceSelection();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PasteHelperPopoverView::mouseMoveEvent(QMouseEvent* event)
{
    const auto target = hit(DesignScale::toDesign(*this, event->position()));
    const int count = int(m_controller.clips().size());
    // Holds a clip row or nothing. The close button and "View More" count as no hovered row.
    std::optional<int> hovered;
    if (target && *target >= 0 && *target < count)
        hovered = target;
    // Entering a row or "View More" moves the selection there; leaving keeps it.
    if (hovered != m_hoveredRow || (target && *target == count && !m_controller.isViewMoreSelected())) {
        // Acts on entering a row, not on each movement inside it. If the pointer rests on row 0
        // and Down selects row 1, a small movement within row 0 leaves row 1 selected.
        if (target && *target >= 0 && (hovered != m_hoveredRow || *target == count))
            m_controller.setSelectedIndex(*target);
        m_hoveredRow = hovered;
        update();
        announceSelection();
    }
}

// Clears the highlight only. The selection stays, so Return still acts on the row last chosen.
void PasteHelperPopoverView::leaveEvent(QEvent*)
{
    if (m_hoveredRow) {
        m_hoveredRow.reset();
        update();
    }
}

void PasteHelperPopoverView::mousePressEvent(QMouseEvent* event)
{
    // Remembers the target, not the point. A press of another button forgets a pending left press.
    m_pressed = event->button() == Qt::LeftButton ? hit(DesignScale::toDesign(*this, event->position())) : std::nullopt;
}

void PasteHelperPopoverView::mouseReleaseEvent(QMouseEvent* event)
{
    // Taken and cleared in one step, so a press can serve one release at most. Releasing on
    // another target than the pressed one does nothing, which lets the user drag away to cancel.
    const auto pressed = std::exchange(m_pressed, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed || hit(DesignScale::toDesign(*this, event->position())) != pressed)
        return;
    const int count = int(m_controller.clips().size());
    // The choice is the last thing done here, as the action it runs may take this view away.
    if (*pressed == -1)
        m_controller.close();
    else if (*pressed == count)
        m_controller.chooseViewMore();
    else
        m_controller.chooseClip(m_controller.clips()[*pressed]);
}

// Moves the scroll offset by the least amount that brings the selected row fully into view, and
// leaves it alone when the row already is.
void PasteHelperPopoverView::scrollSelectionIntoView()
{
    const int index = m_controller.selectedIndex();
    // "View More" stands below the list and does not scroll with it, so its index ends here.
    if (index < 0 || index >= m_controller.clips().size())
        return;
    // Return pastes the selected row, so the keys never leave it out of
    // sight; the list's padding shows around the first and the last row.
    const QRectF list = listFrame().adjusted(0, listPadding, 0, -listPadding);
    const QRectF row = rowFrame(index);
    double scroll = m_scroll;
    if (row.top() < list.top())
        scroll -= list.top() - row.top();
    else if (row.bottom() > list.bottom())
        scroll += row.bottom() - list.bottom();
    // For five rows of 54 in a box of 240, the content is 306. Row 4 ends at 300 and the padded
    // box at 234, so the offset becomes 66, which is also the limit: the padding under the last
    // row shows.
    m_scroll = std::clamp(scroll, 0.0, std::max(0.0, m_metrics.listContent - m_metrics.list));
}

void PasteHelperPopoverView::wheelEvent(QWheelEvent* event)
{
    const double room = m_metrics.listContent - m_metrics.list;
    if (room <= 0)
        return;
    // A device that reports pixels is followed exactly. Otherwise a wheel notch, 120 in Qt's
    // units, counts as 40 pixels.
    const double step = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 40 : event->pixelDelta().y();
    // The offset is in design units, so the pixels are divided by the scale: at a scale of 2, a
    // notch moves 20. Turning the wheel up gives a positive step and leads back towards the first
    // row.
    m_scroll = std::clamp(m_scroll - step / DesignScale::of(*this), 0.0, room);
    update();
}

void PasteHelperPopoverView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // setSelectedIndex() takes any number unchecked, so the index is brought into range before
    // anything is painted or announced.
    m_controller.clampSelection();
    setFocus(Qt::OtherFocusReason);
    // Once its window is on screen: a reader then hears the list, and the
    // row that Return would paste.
    placeRows();
    // A delay of zero runs this from the event loop, after the current show handling has returned.
    // Tied to this view, the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_announcer->announceAgain();
        m_rowAnnouncer->announceAgain();
    });
    // Rows may start with the file name and folder as captured. When the service reports a change,
    // refreshRowTexts() replaces them with the wording for the file it found.
    if (m_thumbnails && !m_controller.clips().isEmpty())
        m_prewarm = m_thumbnails->prewarmClips(m_controller.clips());
}

// Continues only when a screen reader listens and the view vanishes along with its window. Qt sets
// the hidden attribute on a widget hidden by itself, not on a child whose window was hidden, which
// tells the two cases apart.
void PasteHelperPopoverView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Only as its window goes: a view put aside for another is hidden on its own.
    if (!isAccessibilityListening() || testAttribute(Qt::WA_WState_Hidden) || window() == this || window()->isVisible())
        return;
    // The keyboard never left the program the helper stands over, which
    // therefore says nothing as the helper goes: the helper tells a reader
    // itself that its row no longer has the focus and its window is no
    // longer the active one, so that the reader goes back to that program.
    const bool viewMore = m_controller.isViewMoreSelected();
    // "View More" is an item of this view and the clips are items of the row widget, so the key
    // and its owner below must be chosen by the same test.
    const std::optional<QString> key
        = viewMore ? PasteHelperAccessible::selectedKey(*this) : PasteHelperRowsAccessible::selectedKey(*this);
    auto* owner = dynamic_cast<PaintedItemsAccessible*>(QAccessible::queryAccessibleInterface(viewMore ? static_cast<QWidget*>(this) : m_rows));
    // Without a suitable interface or a selected item there is nothing that lost the focus, and
    // this event is left out; the window's event below is still sent.
    if (QAccessibleInterface* item = owner && key ? owner->itemInterface(*key) : nullptr) {
        QAccessible::State focus;
        // The state in such an event names what changed, not its new value: setting it to true
        // says that the focus changed, and the reader asks the item for the rest.
        focus.focused = true;
        QAccessibleStateChangeEvent left(item, focus);
        QAccessible::updateAccessibility(&left);
    }
    if (QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window())) {
        QAccessible::State active;
        // Again marks the changed state: the window's being active is what is reported as
        // different.
        active.active = true;
        QAccessibleStateChangeEvent deactivated(frame, active);
        QAccessible::updateAccessibility(&deactivated);
    }
}

// On a change of scale, the design sizes in m_metrics stay as they are and only their pixel
// equivalents differ. The layout is therefore asked to read sizeHint() again, and the row widget
// is placed anew.
void PasteHelperPopoverView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == DesignScale::changeEvent()) {
        updateGeometry();
        placeRows();
    }
}

} // namespace vorlen
