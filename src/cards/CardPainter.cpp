/*
 * Draws one clip card from its inputs and a moment of its motion, using a QPainter set to the
 * card's own coordinates. The full paint stacks shadow, surface, placeholder, hover control and
 * working sweep; the surface in turn stacks header, canvas and footer inside the rounded shape and
 * puts the border on top. The surface can also be rendered alone into an image at a given pixel
 * ratio. Colours, widths, symbols and frames come from small value functions, so that drawing and
 * layout questions get the same answer. Time-driven parts take the time as an argument, and the
 * only states kept between calls are fonts and caches.
 */
#include "cards/CardPainter.h"

#include "cards/ArtworkTone.h"
#include "cards/CardPainterDrawing.h"
#include "cards/ClipCardFooter.h"
#include "cards/ClipCardLayout.h"
#include "cards/ClipCardPresentation.h"
#include "cards/ClipCardTexts.h"
#include "cards/CodeHighlighter.h"
#include "model/ClipItem.h"
#include "model/ColorHelpers.h"
#include "ui/look/BlurEffects.h"
#include "ui/look/FolderColor.h"
#include "ui/motion/Motion.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace vorlen {

using namespace carddrawing;

namespace {

// The colour under the canvas area and the canvases that show little of their own.
QColor canvasAreaColor(ColorScheme scheme)
{
    return system(isDark(scheme) ? SystemColor::underPageBackground : SystemColor::textBackground, scheme);
}

// One line of text with a soft shadow of `blur` radius under it, moved down by one unit.
void drawShadowedLine(QPainter& painter, const SystemFont& font, const QRectF& rect, const QString& text,
    Qt::TextElideMode elide, const QColor& color, const QColor& shadowColor)
{
    // A fully transparent shadow colour skips the offscreen image and the blur, leaving one plain
    // line of text.
    if (shadowColor.alpha() > 0) {
        const double scale = BlurEffects::deviceScale(painter);
        // The line is drawn at device resolution, so the shadow is as sharp as the text above it
        // on a dense screen. The two extra pixels leave slack beyond the rounded-up size.
        QImage line(QSize(int(std::ceil(rect.width() * scale)) + 2, int(std::ceil(rect.height() * scale)) + 2),
            QImage::Format_ARGB32_Premultiplied);
        line.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is handed to the blur.
            QPainter p(&line);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            p.scale(scale, scale);
            p.setPen(shadowColor);
            font.drawLine(p, QRectF(QPointF(), rect.size()), Qt::AlignLeft | Qt::AlignTop, text, elide);
        }
        int reach = 0;
        // Radius 2 spreads like a Gaussian of half that.
        const QImage shadow = BlurEffects::blurred(line, 1.0 * scale, true, &reach);
        // The blurred picture is larger than the line by `reach` pixels at the left and top.
        // Divided by the scale this gives units: a reach of 6 at scale 2 is 3, so the shadow
        // starts 3 to the left and, with the one-unit drop, 2 above the text's corner.
        const double grow = reach / scale;
        painter.drawImage(QRectF(rect.topLeft() + QPointF(-grow, 1 - grow), QSizeF(shadow.size()) / scale), shadow);
    }
    painter.setPen(color);
    font.drawLine(painter, rect, Qt::AlignLeft | Qt::AlignTop, text, elide);
}

// The design-tool object's stand-in picture: a selected shape with its
// handles, drawn in the scheme's ink.
void paintDesignObject(QPainter& painter, const QRectF& frame, ColorScheme scheme)
{
    const QColor ink = isDark(scheme) ? whiteAt(0.88) : blackAt(0.78);
    const QColor accent = system(SystemColor::purple, scheme);
    painter.save();
    painter.translate(frame.topLeft());
    // The drawing below is written for a 70 by 70 square and stretched to the frame, line widths
    // included. At the 70-unit frame from placeholderRect(true) the factor is 1.
    painter.scale(frame.width() / 70, frame.height() / 70);
    // Two overlapping shapes: a circle and a rounded square.
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(accent, 0.85));
    painter.drawEllipse(QRectF(14, 14, 28, 28));
    painter.setBrush(withOpacity(ink, 0.9));
    painter.drawRoundedRect(QRectF(30, 30, 26, 26), 5, 5);
    // The selection frame around both, with square handles at its corners.
    QPen frameLine(withOpacity(accent, 0.95), 1.4);
    painter.setPen(frameLine);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(9, 9, 52, 52));
    // The handles are filled so the selection frame's corners do not show through them; the
    // frame's pen is still set and outlines each one.
    painter.setBrush(isDark(scheme) ? QColor(30, 30, 30) : QColor(Qt::white));
    for (QPointF corner : { QPointF(9, 9), QPointF(61, 9), QPointF(9, 61), QPointF(61, 61) })
        painter.drawRect(QRectF(corner - QPointF(3.5, 3.5), QSizeF(7, 7)));
    painter.restore();
}

QLinearGradient horizontalGradient(const QRectF& rect, std::initializer_list<QColor> colors)
{
    // Spreads the colours evenly from left to right: four colours land at 0, 1/3, 2/3 and 1. A
    // single colour goes to 0, which avoids dividing by zero.
    QLinearGradient gradient(rect.topLeft(), rect.topRight());
    const int count = int(colors.size());
    int index = 0;
    for (const QColor& color : colors)
        gradient.setColorAt(count > 1 ? double(index++) / (count - 1) : 0, color);
    return gradient;
}

QColor clear() { return QColor(0, 0, 0, 0); }

// A blurred capsule of the working sweep, made once per scheme and scale.
const QImage& lightBand(int which, ColorScheme scheme, double scale)
{
    // Entries stay until the process ends and keep the colours they were made with. Nothing locks
    // the hash, so painting must stay on one thread. A returned reference can go stale when a
    // later call inserts another band, so use it before asking for the next one.
    static QHash<QString, QImage> bands;
    const QString key = QStringLiteral("%1|%2|%3").arg(which).arg(int(scheme)).arg(scale);
    auto found = bands.find(key);
    if (found != bands.end())
        return *found;
    const bool dark = isDark(scheme);
    // Band 0 is the wide, low one and band 1 the narrow, tall one. Half the shorter side as corner
    // radius, 39 and 37, gives both round ends.
    const QSizeF size = which == 0 ? QSizeF(190, 78) : QSizeF(74, 415.4);
    const double blur = which == 0 ? 18 : 12;
    const QColor cyan = system(SystemColor::cyan, scheme);
    const QColor purple = system(SystemColor::purple, scheme);
    QImage capsule(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
        QImage::Format_ARGB32_Premultiplied);
    capsule.fill(Qt::transparent);
    {
        QPainter p(&capsule);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        const QRectF rect(QPointF(), size);
        const QLinearGradient fill = which == 0
            ? horizontalGradient(rect, { clear(), withOpacity(cyan, dark ? 0.20 : 0.28), withOpacity(purple, dark ? 0.18 : 0.25), clear() })
            : horizontalGradient(rect, { clear(), whiteAt(dark ? 0.10 : 0.18), withOpacity(purple, dark ? 0.12 : 0.16), clear() });
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        const double radius = std::min(size.width(), size.height()) / 2;
        p.drawRoundedRect(rect, radius, radius);
    }
    // The blur works in pixels, so the radius grows with the scale: 18 units at scale 2 are 36
    // pixels. The device pixel ratio set next lets the caller draw the result in units again.
    QImage blurred = BlurEffects::blurred(capsule, blur * scale, true);
    blurred.setDevicePixelRatio(scale);
    return *bands.insert(key, blurred);
}

} // namespace

// ---------------------------------------------------------------------------
// Values

double CardPainter::pulseOpacity(double time)
{
    // The sine is moved into 0 to 1, then into 0.42 to 0.78, with a period of 1.6. Time 0 gives
    // 0.60, time 0.4 the peak of 0.78 and time 1.2 the low of 0.42, so a pulsing card never
    // vanishes.
    return ((std::sin(time * 2 * std::numbers::pi / 1.6) + 1) * 0.5) * 0.36 + 0.42;
}

// The part of the current 1.6-long cycle already passed, from 0 up to but not including 1. Time
// 2.0 is 1.25 cycles and gives 0.25; because floor rounds down, time -0.4 gives 0.75 rather than a
// negative phase.
double CardPainter::sweepPhase(double time)
{
    const double cycles = time / 1.6;
    return cycles - std::floor(cycles);
}

// Dragging wins over selection. This form gives the two end states, and the form taking a drag
// amount blends between them; the width and shadow functions are paired in the same way.
QColor CardPainter::borderColor(bool isDragging, bool isSelected, ColorScheme scheme)
{
    const QColor accent = system(SystemColor::accent, scheme);
    if (isDragging)
        return withOpacity(accent, isDark(scheme) ? 0.98 : 0.92);
    if (isSelected)
        return accent;
    return withOpacity(system(SystemColor::separator, scheme), isDark(scheme) ? 0.32 : 0.5);
}

// A selected card gains only a quarter unit when dragged, 2.25 to 2.5, while an unselected one
// goes from 1 to 2.5.
double CardPainter::borderWidth(bool isDragging, bool isSelected)
{
    if (isDragging)
        return 2.5;
    return isSelected ? 2.25 : 1;
}

// The dragged shadow takes the accent colour; the others are black. In the light scheme an
// unselected card goes from radius 3 and offset 1 at rest to radius 9 and offset 2 when dragged.
CardShadow CardPainter::shadow(bool isDragging, bool isSelected, ColorScheme scheme)
{
    const bool dark = isDark(scheme);
    if (isDragging)
        return { withOpacity(system(SystemColor::accent, scheme), dark ? 0.34 : 0.2), dark ? 14.0 : 9.0, dark ? 5.0 : 2.0 };
    if (isSelected)
        return { blackAt(dark ? 0.24 : 0.07), dark ? 10.0 : 5.0, dark ? 3.0 : 1.0 };
    return { blackAt(dark ? 0.14 : 0.028), dark ? 8.0 : 3.0, dark ? 3.0 : 1.0 };
}

QColor CardPainter::borderColor(double drag, bool isSelected, ColorScheme scheme)
{
    return interpolate(borderColor(false, isSelected, scheme), borderColor(true, isSelected, scheme), drag);
}

double CardPainter::borderWidth(double drag, bool isSelected)
{
    return interpolate(borderWidth(false, isSelected), borderWidth(true, isSelected), drag);
}

// Colour, radius and offset blend by the same amount, so the shadow changes as one. Selection
// matters at the resting end alone, as the dragged shadow is the same for both.
CardShadow CardPainter::shadow(double drag, bool isSelected, ColorScheme scheme)
{
    const CardShadow resting = shadow(false, isSelected, scheme);
    const CardShadow dragged = shadow(true, isSelected, scheme);
    return { interpolate(resting.color, dragged.color, drag), interpolate(resting.radius, dragged.radius, drag),
        interpolate(resting.offsetY, dragged.offsetY, drag) };
}

// The first match decides: a clip sealed with another key is neutral even inside a folder, a
// foldered clip takes its folder's colour even if it is music, and the music service's accent is
// left for history clips. Plain history clips are blue.
QColor CardPainter::headerTint(const ClipCardTexts& texts, ColorScheme scheme)
{
    // A neutral deep enough for the white title in either scheme.
    if (texts.presentation().isSealedWithAnotherKey)
        return isDark(scheme) ? QColor(72, 72, 74) : QColor(99, 99, 102);
    if (!texts.isInHistory()) {
        return folderColor(texts.clipFolder(), scheme);
    }
    if (texts.presentation().musicService)
        return texts.presentation().musicService->accentColor();
    return system(SystemColor::blue, scheme);
}

QString CardPainter::kindSymbolName(ClipKind kind)
{
    // Every kind is listed without a default, so a compiler can warn when a new kind is added.
    // `unknown` falls out of the switch to the clipboard symbol.
    switch (kind) {
    case ClipKind::text: return QStringLiteral("text.alignleft");
    case ClipKind::link: return QStringLiteral("link");
    case ClipKind::image: return QStringLiteral("photo");
    case ClipKind::screenshot: return QStringLiteral("camera.viewfinder");
    case ClipKind::file: return QStringLiteral("doc");
    case ClipKind::color: return QStringLiteral("eyedropper");
    case ClipKind::richText: return QStringLiteral("text.word.spacing");
    case ClipKind::unknown: break;
    }
    return QStringLiteral("doc.on.clipboard");
}

// The order of the tests matters: a music link gets the note, not the globe, and a file gets its
// own content symbol before the path test is reached. The kind's symbol is the last resort.
QString CardPainter::placeholderSymbolName(const ClipCardTexts& texts)
{
    const ClipCardPresentation& p = texts.presentation();
    const ClipKind kind = texts.clip().kind();
    if (p.isSealedWithAnotherKey)
        return lockedSymbolName();
    if (p.musicService)
        return QStringLiteral("music.note");
    if (kind == ClipKind::link)
        return p.isMapLink ? QStringLiteral("map") : QStringLiteral("globe");
    if (kind == ClipKind::file)
        return p.fileContentIdentity.symbolName;
    if (p.isPathPreview)
        return QStringLiteral("folder");
    return kindSymbolName(kind);
}

// A square around the centre of the canvas content area, 70 wide for the design-tool drawing and
// 60 for the ordinary tile.
QRectF CardPainter::placeholderRect(bool isFigmaObjectPlaceholder)
{
    const double side = isFigmaObjectPlaceholder ? 70 : 60;
    const QPointF centre = ClipCardLayout::canvasContentRect().center();
    return QRectF(centre - QPointF(side / 2, side / 2), QSizeF(side, side));
}

// True when the canvas has nothing of its own to show. Inputs without a clip or presentation give
// false, so after a true result both pointers may be dereferenced, as the two callers do. The
// style is asked for with the same arguments as in paintCanvas, which keeps the tile and the
// canvas in agreement.
bool CardPainter::showsPlaceholder(const CardInputs& inputs)
{
    if (!inputs.clip || !inputs.presentation)
        return false;
    return canvasStyle(inputs.clip->kind(), *inputs.presentation, !inputs.thumbnail.isNull()) == ClipCardCanvasStyle::none;
}

bool CardPainter::placeholderPulses(const CardInputs& inputs)
{
    // showsPlaceholder must come first, as it guards the presentation read after it.
    return showsPlaceholder(inputs) && !inputs.presentation->isFigmaObjectPlaceholder
        && inputs.previewState == ClipPreviewState::loading;
}

// ---------------------------------------------------------------------------
// The card

void CardPainter::paint(QPainter& painter, const CardInputs& inputs, const CardVisualState& state, ColorScheme scheme)
{
    const CardMotion& motion = state.motion;
    painter.save();
    // Opacities are multiplied into the painter's current value here and below, so a caller that
    // fades the whole card keeps its fade.
    painter.setOpacity(painter.opacity() * cardOpacity(motion.drag));
    paintShadow(painter, inputs, scheme, motion);
    painter.save();
    // The pulse applies to the surface and placeholder. The shadow is painted before it and the
    // hover control after the restore, so both stay steady. With `work` at 0 the factor is 1; with
    // `work` at 1 it is the pulse itself.
    painter.setOpacity(painter.opacity() * interpolate(1.0, pulseOpacity(state.time), motion.work));
    paintSurface(painter, inputs, scheme, motion);
    paintPlaceholder(painter, inputs, scheme, state.placeholderOpacity);
    painter.restore();
    paintHoverControl(painter, state.hoverControl, state.isHoverControlActive, scheme);
    // The sweep fades in and out with `work`; the cap keeps the factor from passing 1 should the
    // motion overshoot.
    if (motion.work > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * std::min(1.0, motion.work));
        paintAIWorkingOverlay(painter, state.time, scheme);
        painter.restore();
    }
    painter.restore();
}

void CardPainter::paintShadow(QPainter& painter, const CardInputs& inputs, ColorScheme scheme,
    const std::optional<CardMotion>& motion)
{
    // Without a given motion the card takes the one its inputs call for, here as in paintSurface
    // and surfaceImage.
    const CardShadow s = shadow(motion.value_or(CardMotion::at(inputs)).drag, inputs.isSelected, scheme);
    // The shadow is cast by a backing shape of the card's own colour.
    BlurEffects::drawRoundedShadow(painter, ClipCardLayout::cardRect(), ClipCardLayout::cornerRadius, s.color, s.radius, QPointF(0, s.offsetY));
}

void CardPainter::paintSurface(QPainter& painter, const CardInputs& inputs, ColorScheme scheme,
    const std::optional<CardMotion>& motion)
{
    const double drag = motion.value_or(CardMotion::at(inputs)).drag;
    const QPainterPath shape = roundedPath(ClipCardLayout::cardRect(), ClipCardLayout::cornerRadius);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(system(isDark(scheme) ? SystemColor::windowBackground : SystemColor::controlBackground, scheme));
    painter.drawPath(shape);
    // Without a clip or presentation the card is an empty backing with a border.
    if (inputs.clip && inputs.presentation) {
        // The header, canvas and footer fill square-cornered rectangles; this clip rounds them. It
        // intersects, so a clip set by the caller still holds.
        painter.setClipPath(shape, Qt::IntersectClip);
        const ClipCardTexts texts(*inputs.clip, *inputs.presentation, inputs.categories);
        paintHeader(painter, inputs, texts, scheme);
        paintCanvas(painter, inputs, texts, scheme);
        paintFooter(painter, ClipCardLayout::footerRect(), footerContent(texts, inputs.thumbnail),
            footerTreatment(texts, inputs.thumbnail, scheme), inputs.clip->kind() == ClipKind::file, scheme);
    }
    painter.restore();

    // The border comes after the restore has lifted the rounded clip. A stroke lies half outside
    // its path, so under the clip a selected card's 2.25 line would lose its outer half.
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(borderColor(drag, inputs.isSelected, scheme), borderWidth(drag, inputs.isSelected)));
    painter.drawPath(shape);
    // A faint accent line, 7 wide and so 3.5 to either side of the edge, lies over the border
    // while dragging. The cap on `drag` keeps its opacity at no more than 0.24 or 0.16.
    if (drag > 0) {
        painter.setPen(QPen(withOpacity(system(SystemColor::accent, scheme), (isDark(scheme) ? 0.24 : 0.16) * std::min(1.0, drag)), 7));
        painter.drawPath(shape);
    }
    painter.restore();
}

// Renders the surface alone: the shadow, placeholder tile, hover control and sweep are not in the
// image. The card sits `surfaceMargin` in from each side, which leaves room for strokes that reach
// past its edge.
QImage CardPainter::surfaceImage(const CardInputs& inputs, ColorScheme scheme, double pixelRatio,
    const std::optional<CardMotion>& motion)
{
    const CardMotion look = motion.value_or(CardMotion::at(inputs));
    const QSizeF size = ClipCardLayout::cardRect().size() + QSizeF(2 * surfaceMargin, 2 * surfaceMargin);
    QImage image(QSize(int(std::ceil(size.width() * pixelRatio)), int(std::ceil(size.height() * pixelRatio))),
        QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block closes the painter before the pixels are changed directly below.
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(pixelRatio, pixelRatio);
        painter.translate(surfaceMargin, surfaceMargin);
        paintSurface(painter, inputs, scheme, look);
    }
    if (look.work > 0) {
        // Saturation 0.96: each channel moves a twenty-fifth of the way to the
        // pixel's luma (linear, so premultiplied values can be mixed as they are).
        const double saturation = interpolate(1.0, 0.96, std::min(1.0, look.work));
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = line[x];
                // The weights add up to 1, so the luma never exceeds the largest channel and a
                // mixed channel stays within the pixel's alpha, as premultiplied colour needs. At
                // 0.96 an opaque (200, 100, 50) has a luma of 117.65 and becomes (197, 101, 53).
                const double luma = 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c);
                const auto mix = [luma, saturation](int channel) { return int(std::lround(luma + (channel - luma) * saturation)); };
                line[x] = qRgba(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)), qAlpha(c));
            }
        }
    }
    // Set after painting: a QPainter on an image with a pixel ratio scales by itself, which would
    // add to the explicit scale above.
    image.setDevicePixelRatio(pixelRatio);
    return image;
}

CardPainter::HeaderColumn CardPainter::headerColumn(const CardInputs& inputs)
{
    // Icon, title column, star and the room kept for the hover control, 10 apart.
    const QRectF band = ClipCardLayout::headerRect();
    // The text starts 55 from the band's left: 11 margin, 34 icon, 10 gap.
    const double left = band.left() + 11 + 34 + 10;
    double right = band.right() - 11;
    // While the title is edited, the 30 units for the hover control and their gap go to the title
    // column. Otherwise the column ends 51 before the band's right edge, or earlier with a star.
    if (!inputs.isTitleEditing)
        right -= 30 + 10;
    // Kept before the star's own width is taken off, because paintHeader sets the star's right
    // edge here.
    const double starRight = right;
    if (inputs.clip && inputs.clip->isFavorite())
        right -= SymbolIcons::glyphSide(10) + 10;
    static const SystemFont subtitleFont(10, FontWeight::medium);
    // Title, a gap of 1 and subtitle are centred in the band as one block. The width below stops
    // at 0 when the icon and controls leave no room.
    const double columnHeight = headerTitleFont().lineHeight() + 1 + subtitleFont.lineHeight();
    return { left, std::max(0.0, right - left), band.center().y() - columnHeight / 2, starRight };
}

// One font for measuring and drawing, so the column height, the title frame and the painted title
// agree.
const SystemFont& CardPainter::headerTitleFont()
{
    static const SystemFont font(14, FontWeight::semibold);
    return font;
}

// The painted title's rectangle, which is also where the rename field lies. It widens in title
// editing through headerColumn.
QRectF CardPainter::titleFrame(const CardInputs& inputs)
{
    const HeaderColumn column = headerColumn(inputs);
    return { column.left, column.top, column.width, headerTitleFont().lineHeight() };
}

void CardPainter::paintHeader(QPainter& painter, const CardInputs& inputs, const ClipCardTexts& texts, ColorScheme scheme)
{
    const ClipItem& clip = texts.clip();
    const QRectF band = ClipCardLayout::headerRect();
    painter.fillRect(band, headerTint(texts, scheme));

    const QRectF iconFrame(band.left() + 11, band.center().y() - 17, 34, 34);
    // The first match picks the icon: lock, folder symbol, the mark for the universal clipboard,
    // the source's own picture, and last the kind's symbol. A foldered clip therefore never shows
    // its source's picture.
    if (texts.presentation().isSealedWithAnotherKey) {
        SymbolIcons::paint(painter, iconFrame, lockedSymbolName(), 20, Qt::white);
    } else if (!texts.isInHistory()) {
        SymbolIcons::paint(painter, iconFrame, texts.kindTitleAndSymbol().symbolName, 20, Qt::white);
    } else if (clip.isFromUniversalClipboard()) {
        SymbolIcons::paint(painter, iconFrame.adjusted(3, 3, -3, -3), QStringLiteral("apple.logo"), Qt::white);
    } else if (!inputs.sourceIconImage.isNull()) {
        painter.drawImage(ClipCardLayout::fitted(inputs.sourceIconImage.deviceIndependentSize(), iconFrame), inputs.sourceIconImage);
    } else {
        SymbolIcons::paint(painter, iconFrame, kindSymbolName(clip.kind()), 20, Qt::white);
    }
    const HeaderColumn column = headerColumn(inputs);
    if (clip.isFavorite()) {
        const double side = SymbolIcons::glyphSide(10);
        SymbolIcons::paint(painter, QRectF(column.right - side, band.center().y() - side / 2, side, side),
            QStringLiteral("star.fill"), 10, whiteAt(0.86));
    }

    const SystemFont& titleFont = headerTitleFont();
    // Must stay the same font as in headerColumn, whose block height is measured with it;
    // otherwise the two lines sit off centre.
    static const SystemFont subtitleFont(10, FontWeight::medium);
    const QString subtitle = headerSubtitle(inputs, texts);
    painter.setPen(Qt::white);
    // While renaming, the field lies over the title.
    if (!(inputs.isTitleEditing && inputs.allowsTitleEditing))
        titleFont.drawLine(painter, titleFrame(inputs), Qt::AlignLeft | Qt::AlignTop, texts.cardTitle());
    painter.setPen(whiteAt(0.74));
    subtitleFont.drawLine(painter,
        QRectF(column.left, column.top + titleFont.lineHeight() + 1, column.width, subtitleFont.lineHeight()),
        Qt::AlignLeft | Qt::AlignTop, subtitle);
}

void CardPainter::paintCanvas(QPainter& painter, const CardInputs& inputs, const ClipCardTexts& texts, ColorScheme scheme)
{
    const ClipCardPresentation& p = texts.presentation();
    const ClipKind kind = texts.clip().kind();
    const QRectF canvas = ClipCardLayout::canvasRect();
    const QImage& thumbnail = inputs.thumbnail;
    const bool dark = isDark(scheme);
    painter.save();
    // The clip cuts off artwork that overfills the canvas and text that runs past its bottom, and
    // the restore at the end lifts it again.
    painter.setClipRect(canvas, Qt::IntersectClip);
    painter.fillRect(canvas, canvasAreaColor(scheme));

    switch (canvasStyle(kind, p, !thumbnail.isNull())) {
    case ClipCardCanvasStyle::artwork: {
        const ArtworkTone tone = ArtworkToneCache::tone(thumbnail, texts.clip());
        // The backdrop is chosen against the artwork: white behind dark art, near black behind
        // light art, and a scheme colour when the tone is neither.
        QColor backdrop = system(dark ? SystemColor::textBackground : SystemColor::controlBackground, scheme);
        if (tone == ArtworkTone::dark)
            backdrop = Qt::white;
        else if (tone == ArtworkTone::light)
            backdrop = QColor::fromRgbF(0.08f, 0.085f, 0.095f);
        painter.fillRect(canvas, backdrop);
        // Artwork of a known tone is shown whole, 34 in from each side of its backdrop. Images,
        // screenshots and artwork of unknown tone fill the canvas instead.
        const bool inset = tone != ArtworkTone::unknown && kind != ClipKind::image && kind != ClipKind::screenshot;
        if (inset)
            painter.drawImage(ClipCardLayout::fitted(thumbnail.deviceIndependentSize(), canvas.adjusted(34, 34, -34, -34)), thumbnail);
        else
            drawFilling(painter, canvas, thumbnail);
        break;
    }
    case ClipCardCanvasStyle::musicArtwork:
        paintArtworkCanvas(painter, canvas, thumbnail);
        break;
    case ClipCardCanvasStyle::fileIcon: {
        // The icon is fitted into an 84-unit square around the centre of the content area, not of
        // the whole canvas.
        const QRectF icon = ClipCardLayout::fitted(thumbnail.deviceIndependentSize(), QRectF(ClipCardLayout::canvasContentRect().center() - QPointF(42, 42), QSizeF(84, 84)));
        BlurEffects::drawImageShadow(painter, icon, thumbnail, blackAt(dark ? 0.34 : 0.10), 6, QPointF(0, 3));
        painter.drawImage(icon, thumbnail);
        break;
    }
    case ClipCardCanvasStyle::text: {
        // Paths are set in the code font, other text in the card's text font.
        const SystemFont& font = p.isPathPreview ? ClipCardLayout::codeFont() : ClipCardLayout::cardTextFont();
        painter.setPen(system(SystemColor::label, scheme));
        font.drawWrapped(painter, canvas.adjusted(14, 14, -14, 0), p.cardTextPreview, 8, 2);
        break;
    }
    case ClipCardCanvasStyle::code: {
        painter.fillRect(canvas, system(dark ? SystemColor::controlBackground : SystemColor::textBackground, scheme));
        static const SystemFont numberFont(10, FontWeight::medium, FontDesign::monospaced);
        const SystemFont& lineFont = ClipCardLayout::codeFont();
        const QColor numberColor = withOpacity(system(SystemColor::secondaryLabel, scheme), 0.62);
        const double left = canvas.left() + 10;
        // Line numbers are right-aligned in a column 16 wide and the code starts 8 after it, which
        // is 34 from the canvas's left edge.
        const double textLeft = left + 16 + 8;
        const double textRight = canvas.right() - 10;
        double rowTop = canvas.top() + 12;
        painter.save();
        painter.setClipRect(QRectF(canvas.left(), canvas.top(), textRight - canvas.left(), canvas.height()), Qt::IntersectClip);
        // Rows are 17 apart and begin 12 below the canvas top, so the sixth starts at 97. Drawing
        // stops at the first row that would start below the canvas.
        for (qsizetype index = 0; index < p.codePreviewLines.size(); ++index, rowTop += 17) {
            if (rowTop > canvas.bottom())
                break;
            // Centres the font's line in its 17-unit row and then goes down to the baseline. A
            // line height of 13 and an ascent of 10 would put the baseline 12 below the row's top.
            // Number and code share it, though their fonts differ.
            const double baseline = rowTop + (17 - lineFont.lineHeight()) / 2 + lineFont.ascent();
            const CodePreviewRow& row = p.codePreviewLines.at(index);
            // A row without a number leaves the number column blank but keeps its place.
            if (row.lineNumber) {
                const QString number = QString::number(*row.lineNumber);
                painter.setPen(numberColor);
                numberFont.draw(painter, QPointF(left + 16 - numberFont.width(number), baseline), number);
            }
            const QString& line = row.text;
            double x = textLeft;
            for (const CodeRun& run : CodeHighlighter::highlightedLine(line.isEmpty() ? QStringLiteral(" ") : line, scheme)) {
                // Runs are laid end to end by their measured widths; once one would start past the
                // edge, the rest cannot be seen.
                if (x > textRight)
                    break;
                painter.setPen(run.color);
                lineFont.draw(painter, QPointF(x, baseline), run.text);
                x += lineFont.width(run.text);
            }
        }
        painter.restore();
        break;
    }
    case ClipCardCanvasStyle::colorSwatch:
        // A colour clip without a preview colour falls back to pink.
        painter.fillRect(canvas, p.previewColor.value_or(system(SystemColor::pink, scheme)));
        break;
    case ClipCardCanvasStyle::none:
        // The placeholder tile pulses on its own layer; the design-tool
        // drawing stays still and belongs to the canvas.
        if (p.isFigmaObjectPlaceholder)
            paintDesignObject(painter, placeholderRect(true), scheme);
        break;
    }
    painter.restore();
}

void CardPainter::paintPlaceholder(QPainter& painter, const CardInputs& inputs, ColorScheme scheme, double opacity)
{
    // This test also guards the dereferences below. The design-tool drawing is left out because
    // paintCanvas has already drawn it.
    if (!showsPlaceholder(inputs) || inputs.presentation->isFigmaObjectPlaceholder)
        return;
    const ClipCardTexts texts(*inputs.clip, *inputs.presentation, inputs.categories);
    const ClipCardPresentation& p = *inputs.presentation;
    const QColor tint = p.musicService ? p.musicService->accentColor() : system(SystemColor::secondaryLabel, scheme);
    paintPlaceholderTile(painter, placeholderRect(false), placeholderSymbolName(texts), tint, scheme, opacity);
}

void CardPainter::paintPlaceholderTile(QPainter& painter, const QRectF& area, const QString& symbolName,
    const QColor& tint, ColorScheme scheme, double opacity)
{
    const bool dark = isDark(scheme);
    const QColor primary = system(SystemColor::label, scheme);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    // Half a unit in on every side keeps the 1-wide outline inside the area: a 60-unit area gets a
    // 59-unit tile whose line ends exactly at 60.
    const QRectF tile = area.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(primary, dark ? 0.09 : 0.06), 1));
    painter.setBrush(withOpacity(primary, dark ? 0.07 : 0.045));
    painter.drawRoundedRect(tile, 15, 15);
    SymbolIcons::paint(painter, area, symbolName, 26, withOpacity(tint, dark ? 0.62 : 0.5));
    painter.restore();
}

void CardPainter::paintArtworkCanvas(QPainter& painter, const QRectF& canvas, const QImage& artwork)
{
    painter.save();
    painter.setClipRect(canvas, Qt::IntersectClip);
    // A sixth-size copy blurred and scaled back up looks like a wide blur of
    // the whole picture at a fraction of the cost.
    const QImage backdrop = BlurEffects::opaqueBlur(artwork, canvas.size() / 6, 11.0 / 3, BlurEffects::deviceScale(painter));
    painter.drawImage(canvas, backdrop);
    // Darkens the blurred backdrop so the cover stands out from a blur of its own colours.
    painter.fillRect(canvas, blackAt(0.34));

    // The cover's centre lies 28 above the canvas centre: it runs from 84 above that point to 28
    // below it.
    const QRectF cover(canvas.center() - QPointF(56, 56 + 28), QSizeF(112, 112));
    BlurEffects::drawRoundedShadow(painter, cover, 10, blackAt(0.42), 12, QPointF(0, 5));
    // The rounded clip is for the picture alone. It is lifted before the thin outline, which is
    // set half a unit in so it stays within the cover.
    painter.save();
    painter.setClipPath(roundedPath(cover, 10), Qt::IntersectClip);
    drawFilling(painter, cover, artwork);
    painter.restore();
    painter.setPen(QPen(whiteAt(0.14), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(cover.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.restore();
}

void CardPainter::paintFooter(QPainter& painter, const QRectF& band, const ClipCardFooterContent& content,
    const ClipCardFooterTreatment& treatment, bool truncatesDetailInMiddle, ColorScheme scheme)
{
    // A scrim is a gradient laid over the picture, which shows through most at the top. The other
    // treatment fades over 18 units into a solid band.
    const bool scrim = treatment.kind == ClipCardFooterTreatment::Kind::scrim;
    if (scrim) {
        const QColor base = treatment.isDark ? Qt::black : Qt::white;
        QLinearGradient gradient(band.topLeft(), band.bottomLeft());
        gradient.setColorAt(0, withOpacity(base, 0));
        gradient.setColorAt(0.5, withOpacity(base, treatment.isDark ? 0.5 : 0.72));
        gradient.setColorAt(1, withOpacity(base, treatment.isDark ? 0.86 : 0.97));
        painter.fillRect(band, gradient);
    } else {
        // The same colour that paintCanvas lays under its content, so over a plain canvas the band
        // has no visible edge.
        const QColor bandColor = canvasAreaColor(scheme);
        const QRectF fade(band.left(), band.top(), band.width(), 18);
        QLinearGradient gradient(fade.topLeft(), fade.bottomLeft());
        gradient.setColorAt(0, withOpacity(bandColor, 0));
        gradient.setColorAt(1, bandColor);
        painter.fillRect(fade, gradient);
        painter.fillRect(QRectF(band.left(), fade.bottom(), band.width(), band.bottom() - fade.bottom()), bandColor);
    }

    // On a scrim the text colour follows the scrim, not the scheme: a dark scrim gets white text
    // even in the light scheme.
    const bool whiteText = scrim ? treatment.isDark : isDark(scheme);
    const QColor detailColor = whiteText ? whiteAt(0.96) : blackAt(0.86);
    const QColor metricsColor = whiteText ? whiteAt(0.74) : blackAt(0.58);
    // Stays transparent without a scrim, which makes drawShadowedLine skip the shadow.
    QColor shadowColor = clear();
    if (scrim)
        shadowColor = treatment.isDark ? blackAt(0.45) : whiteAt(0.4);

    const SystemFont& detailFont = ClipCardLayout::footerDetailFont();
    const SystemFont& metricsFont = ClipCardLayout::footerMetricsFont();
    const double width = band.width() - 28;
    // The lines are placed from the bottom up: metrics end 11 above the band's bottom and the
    // detail ends 2 above the metrics. Without a detail the metrics keep their place.
    double bottom = band.bottom() - 11;
    const QRectF metricsRect(band.left() + 14, bottom - metricsFont.lineHeight(), width, metricsFont.lineHeight());
    drawShadowedLine(painter, metricsFont, metricsRect, content.metrics, Qt::ElideMiddle, metricsColor, shadowColor);
    if (content.detail) {
        bottom = metricsRect.top() - 2;
        // paintSurface asks for middle truncation on file clips, which keeps both the start and
        // the end of a long detail in view; others lose the end.
        const QRectF detailRect(band.left() + 14, bottom - detailFont.lineHeight(), width, detailFont.lineHeight());
        drawShadowedLine(painter, detailFont, detailRect, *content.detail,
            truncatesDetailInMiddle ? Qt::ElideMiddle : Qt::ElideRight, detailColor, shadowColor);
    }
}

void CardPainter::paintHoverControl(QPainter& painter, CardHoverControl control, bool isActive, ColorScheme scheme)
{
    if (control == CardHoverControl::none)
        return;
    const bool dark = isDark(scheme);
    const QRectF face = ClipCardLayout::hoverButtonRect();
    painter.save();
    // Half the side as corner radius makes the shadow a circle, matching the ellipse drawn over
    // it.
    BlurEffects::drawRoundedShadow(painter, face, ClipCardLayout::hoverButtonSide / 2, blackAt(dark ? 0.18 : 0.08), isActive ? 6 : 3,
        QPointF(0, dark ? 2 : 1));
    // In the light scheme an active button gets a more opaque face; in the dark scheme the face
    // stays and the outline and symbol brighten.
    painter.setBrush(dark ? system(SystemColor::regularMaterial, scheme) : whiteAt(isActive ? 0.98 : 0.9));
    painter.setPen(QPen(dark ? whiteAt(isActive ? 0.16 : 0.08) : blackAt(isActive ? 0.14 : 0.08), 1));
    painter.drawEllipse(face.adjusted(0.5, 0.5, -0.5, -0.5));
    const QColor symbolColor = dark ? whiteAt(isActive ? 0.92 : 0.76) : blackAt(isActive ? 0.8 : 0.66);
    const bool ai = control == CardHoverControl::aiActions;
    // The AI symbol sits half a unit higher than the eye and is one size smaller.
    const QRectF symbolFrame(face.center() - QPointF(9, ai ? 9.5 : 9), QSizeF(18, 18));
    SymbolIcons::paint(painter, symbolFrame, ai ? QStringLiteral("apple.intelligence") : QStringLiteral("eye"), ai ? 13 : 14,
        symbolColor);
    painter.restore();
}

// The bar is 86 wide and its centre travels from 72 left of the card's centre to 72 right of it;
// phase 0.5 puts it in the middle. At 3 high and starting 1.5 above the footer, it straddles the
// footer's top edge.
QRectF CardPainter::aiProgressBarRect(double time)
{
    // On the footer's top edge: lower down it would strike through the
    // footer's text, and this edge stays clear of the rounded corners.
    const double x = ClipCardLayout::cardWidth / 2 - 43 + sweepPhase(time) * 144 - 72;
    return { x, ClipCardLayout::footerRect().top() - 1.5, 86, 3 };
}

void CardPainter::paintAIWorkingOverlay(QPainter& painter, double time, ColorScheme scheme)
{
    const bool dark = isDark(scheme);
    const double p = sweepPhase(time);
    // Both bands follow the one phase but cover different distances, so they drift against each
    // other and still restart together. From the card's centre, `x1` goes from one card width left
    // to 1.35 widths right, and `x2` from 177.12 left over a path of 1.75 widths.
    const double x1 = ClipCardLayout::cardWidth * 2.35 * p - ClipCardLayout::cardWidth;
    const double x2 = ClipCardLayout::cardWidth * 1.75 * p - 177.12;
    const QRectF card = ClipCardLayout::cardRect();
    const QColor blue = system(SystemColor::blue, scheme);
    const QColor purple = system(SystemColor::purple, scheme);
    const QColor cyan = system(SystemColor::cyan, scheme);

    painter.save();
    // Keeps the wash, the bands and the bar's glow inside the card's rounded shape; the bands
    // start and end well outside it.
    painter.setClipPath(roundedPath(card, ClipCardLayout::cornerRadius), Qt::IntersectClip);
    QLinearGradient wash(card.topLeft(), card.bottomRight());
    wash.setColorAt(0, withOpacity(blue, dark ? 0.12 : 0.08));
    wash.setColorAt(0.5, withOpacity(purple, dark ? 0.10 : 0.07));
    wash.setColorAt(1, withOpacity(cyan, dark ? 0.08 : 0.06));
    painter.fillRect(card, wash);

    // Taken before the painter is turned for the bands, so both are fetched from the cache at the
    // card's own scale.
    const double scale = BlurEffects::deviceScale(painter);
    // Both modes only add light to what is already painted, so the bands brighten the card and do
    // not cover its text.
    painter.setCompositionMode(dark ? QPainter::CompositionMode_Screen : QPainter::CompositionMode_Plus);
    const struct {
        int which;
        double angle;
        QPointF offset;
    } bands[] = { { 0, -28, QPointF(x2, -18) }, { 1, 31, QPointF(x1, 8) } };
    for (const auto& band : bands) {
        const QImage& image = lightBand(band.which, scheme, scale);
        // The image's own size is used, whatever the blur did to it, so the band stays centred on
        // its offset.
        const QSizeF size = image.deviceIndependentSize();
        painter.save();
        // Moving before turning keeps the offset along the card's own axes and turns the band
        // about its centre. The other order would tilt its path as well.
        painter.translate(card.center() + band.offset);
        painter.rotate(band.angle);
        painter.drawImage(QPointF(-size.width() / 2, -size.height() / 2), image);
        painter.restore();
    }
    // Back to normal drawing, or the bar and its glow would be added to the colours below instead
    // of laid over them.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QRectF bar = aiProgressBarRect(time);
    BlurEffects::drawRoundedShadow(painter, bar, 2, withOpacity(blue, dark ? 0.40 : 0.28), 8, QPointF());
    painter.setPen(Qt::NoPen);
    // Five colours fall at 0, 0.25, 0.5, 0.75 and 1; the clear ends let the bar fade out at both
    // sides.
    painter.setBrush(horizontalGradient(bar, { clear(), withOpacity(cyan, dark ? 0.42 : 0.6), withOpacity(blue, dark ? 0.58 : 0.8),
                                                  withOpacity(purple, dark ? 0.42 : 0.6), clear() }));
    painter.drawRoundedRect(bar, 2, 2);
    painter.restore();
}

} // namespace vorlen
