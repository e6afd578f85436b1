#pragma once

#include "cards/CardInputs.h"
#include "cards/ClipCardCanvasStyle.h"
#include "model/ClipKind.h"
#include "ui/look/ColorScheme.h"
#include "ui/look/SystemFont.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace vorlen {

class ClipCardTexts;
struct ClipCardFooterContent;
struct ClipCardFooterTreatment;

// The round control in a card's top trailing corner, if any.
enum class CardHoverControl { none, aiActions, preview };

// How far a card has eased into its dragged and its working look, 0 to 1.
// At rest they follow the inputs; the card's controller eases them when a
// drag or AI work starts and stops.
struct CardMotion {
    double drag = 0;
    double work = 0;

    static CardMotion at(const CardInputs& inputs)
    {
        return { inputs.isDragging ? 1.0 : 0.0, inputs.isGeneratingIntelligence ? 1.0 : 0.0 };
    }
    bool operator==(const CardMotion&) const = default;
};

// What a card shows beyond its inputs: its transient interface state and
// the moment its animations are at.
struct CardVisualState {
    CardHoverControl hoverControl = CardHoverControl::none;
    bool isHoverControlActive = false;
    // Seconds since the reference date: every working card pulses and sweeps
    // in step with the others.
    double time = 0;
    // The loading placeholder breathes between 0.9 and 0.5.
    double placeholderOpacity = 0.9;
    CardMotion motion;
};

struct CardShadow {
    QColor color;
    double radius = 0;
    double offsetY = 0;
};

// Draws a card from its inputs, visual state and colour scheme, in design
// units with the card's top-left corner at the painter's origin. Holds no
// state: everything drawn comes from the arguments, and what costs (blurs,
// shadows, highlighted code) comes from process-wide caches.
class CardPainter final {
public:
    // The whole card, every layer: shadow, surface, placeholder, hover
    // control and the AI working look. Shadow and halo reach outside the card.
    static void paint(QPainter& painter, const CardInputs& inputs, const CardVisualState& state, ColorScheme scheme);

    // The layers one by one, so a view can keep the still ones in a pixmap.
    // The surface: header, canvas and footer clipped to the card, border and
    // drag halo; without the placeholder tile, which pulses on its own.
    // Without a motion they paint the look the inputs rest in.
    static void paintSurface(QPainter& painter, const CardInputs& inputs, ColorScheme scheme,
        const std::optional<CardMotion>& motion = {});
    static void paintShadow(QPainter& painter, const CardInputs& inputs, ColorScheme scheme,
        const std::optional<CardMotion>& motion = {});
    static void paintPlaceholder(QPainter& painter, const CardInputs& inputs, ColorScheme scheme, double opacity);
    static void paintHoverControl(QPainter& painter, CardHoverControl control, bool isActive, ColorScheme scheme);
    static void paintAIWorkingOverlay(QPainter& painter, double time, ColorScheme scheme);
    // Where the working overlay's progress bar sits at a time, in card coordinates.
    static QRectF aiProgressBarRect(double time);

    // The surface as an image, for a view to keep between frames: the card
    // with `surfaceMargin` around it (the border and drag halo reach past
    // the edge), at `pixelRatio` device pixels per design unit, slightly
    // desaturated while AI work runs.
    static QImage surfaceImage(const CardInputs& inputs, ColorScheme scheme, double pixelRatio,
        const std::optional<CardMotion>& motion = {});
    static constexpr double surfaceMargin = 4;

    // The pieces of the surface, in card coordinates.
    static void paintHeader(QPainter& painter, const CardInputs& inputs, const ClipCardTexts& texts, ColorScheme scheme);
    static void paintCanvas(QPainter& painter, const CardInputs& inputs, const ClipCardTexts& texts, ColorScheme scheme);
    static void paintFooter(QPainter& painter, const QRectF& band, const ClipCardFooterContent& content,
        const ClipCardFooterTreatment& treatment, bool truncatesDetailInMiddle, ColorScheme scheme);
    // A music link's canvas: the artwork blurred and darkened behind, sharp
    // in front, raised clear of the footer.
    static void paintArtworkCanvas(QPainter& painter, const QRectF& canvas, const QImage& artwork);
    static void paintPlaceholderTile(QPainter& painter, const QRectF& area, const QString& symbolName,
        const QColor& tint, ColorScheme scheme, double opacity);

    // The header's title line in card coordinates: where the title is drawn,
    // clicked to rename, and covered by the rename field.
    static QRectF titleFrame(const CardInputs& inputs);
    static const SystemFont& headerTitleFont();

    // The opacity of a working card's surface: 0.42 to 0.78 and back every 1.6 s.
    static double pulseOpacity(double time);
    // Where the working sweep is, 0 to 1, once every 1.6 s.
    static double sweepPhase(double time);
    static QColor borderColor(bool isDragging, bool isSelected, ColorScheme scheme);
    static double borderWidth(bool isDragging, bool isSelected);
    static CardShadow shadow(bool isDragging, bool isSelected, ColorScheme scheme);
    // The same part of the way into the dragged look.
    static QColor borderColor(double drag, bool isSelected, ColorScheme scheme);
    static double borderWidth(double drag, bool isSelected);
    static CardShadow shadow(double drag, bool isSelected, ColorScheme scheme);
    // The whole card's opacity: half while dragged.
    static double cardOpacity(double drag) { return 1 - 0.5 * drag; }
    static QColor headerTint(const ClipCardTexts& texts, ColorScheme scheme);
    // The symbol of a kind where the card shows no better one.
    static QString kindSymbolName(ClipKind kind);
    static QString placeholderSymbolName(const ClipCardTexts& texts);
    // The mark of a clip sealed with a key this keyring lacks (its header, its
    // canvas, the shelf's line about such clips).
    static QString lockedSymbolName() { return QStringLiteral("lock.fill"); }
    // The placeholder tile (or the design-tool drawing) in card coordinates.
    static QRectF placeholderRect(bool isFigmaObjectPlaceholder);
    // Whether the canvas shows the placeholder, and it breathes.
    static bool showsPlaceholder(const CardInputs& inputs);
    static bool placeholderPulses(const CardInputs& inputs);

    // The picture under the pointer while the card is dragged, 152 wide,
    // with room for its shadow around it, at `pixelRatio` device pixels per unit.
    // Without a compositor the drag window is cut to the picture's opaque
    // pixels and shows white under the rest: the body alone then, opaque,
    // with hard edges and no shadow or margin.
    static QImage dragPreview(const CardInputs& inputs, ColorScheme scheme, double pixelRatio, bool composited = true);
    // The room around the drag preview's rounded body, in design units.
    static double dragPreviewMargin() { return 14; }
    // The preview's bottom line: pixel size, else the preview subtitle, else the payload size.
    static QString dragPreviewFooterText(const ClipItem& clip);

private:
    // The header's text column: its left edge, width and top, and the right
    // edge the favourite star ends at.
    struct HeaderColumn {
        double left = 0;
        double width = 0;
        double top = 0;
        double right = 0;
    };
    static HeaderColumn headerColumn(const CardInputs& inputs);
};

} // namespace vorlen
