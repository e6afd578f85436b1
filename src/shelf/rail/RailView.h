#pragma once

#include "cards/CardFrameTimer.h"
#include "cards/CardInputs.h"
#include "model/FolderList.h"
#include "shelf/rail/RailCardImages.h"
#include "shelf/rail/RailController.h"
#include "shelf/rail/RailScrollAhead.h"
#include "shelf/rail/RailScrollRequest.h"
#include "store/order/ClipItemList.h"
#include "ui/look/ColorScheme.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QUuid>

#include <optional>

class QMenu;

namespace vorlen {

class ClipCardController;
class ClipCardView;
class ClipDropController;
class RailArrivalsHint;
class ShelfCardWiring;
class ShelfSelection;
class ShelfWarmups;

// The horizontal rail of clip cards: it paints and forwards input. Which
// clips it shows, where each card sits, which card a point hits and which
// cards stand as live widgets come from the shelf's RailController; the view
// paints only the cards in view, each from an image kept per card for its
// inputs, colour scheme, scale and pixel ratio, with the animated layers
// (breathing placeholder, hover control, AI work) on top per frame. The
// images of the next cards in the direction of travel are drawn in idle
// time before they scroll in, so a frame copies images. Cards are
// not widgets, except the live card widget over a hovered, renamed or
// previewed card, placed with cardRect(). Where the rail stands and the
// spring that moves it are the RailController's; the view hands it the
// user's scrolls and drives the spring with its frames.
//
// Besides its RailController the view is made with the cards' inputs and
// actions, the warm-ups of the cards in view, the clip drags it marks, the
// selection and the card images; its drop target is set apart
// (setClipDropController).
struct RailViewParts {
    ShelfCardWiring& cards;
    ShelfWarmups& warmups;
    const ClipDropController& drags;
    ShelfSelection& selection;
    // The card images, kept by the shelf across its showings.
    RailCardImages& images;
};

class RailView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    RailView(RailController& rail, RailViewParts parts, QWidget* parent = nullptr,
        CardFrameTimer& frames = CardFrameTimer::shared());
    ~RailView() override;

    RailController& rail() const { return m_rail; }
    ShelfCardWiring& cards() const { return m_parts.cards; }
    ShelfSelection& selection() const { return m_parts.selection; }

    // Takes clip drags (only those carrying a clip id): before or after a
    // card, or on the free space behind the last one. Without it the rail
    // takes no drops.
    void setClipDropController(ClipDropController* drops);
    // The insertion bar beside a card, in the viewport's design units.
    static QRectF dropIndicatorFrame(const QRectF& cardFrame, FolderDropPlacement placement);

    // ---------------------------------------------------------------------------
    // Geometry, in design units of the viewport
    // The clips laid out on the rail (the displayed ones without deleted records).
    const ClipItemList& clips() const;
    double contentOffset() const;
    double contentWidth() const;
    double viewportWidth() const;
    double maximumOffset() const;
    // The card under a viewport point (design units), if any.
    std::optional<qsizetype> cardIndexAt(QPointF point) const;
    // A card's frame in the viewport (design units); none when not laid out.
    std::optional<QRectF> cardRect(const QUuid& clipID) const;
    // Where the card's image, its shadow included, lands in the viewport, in pixels.
    std::optional<QRect> cardImagePixelRect(const QUuid& clipID) const;
    // The same in viewport pixels, for widgets placed over a card.
    std::optional<QRect> cardPixelRect(const QUuid& clipID) const;
    // The card's menu opened from the keyboard, beside the card (or the
    // rail's middle while the card is still on its way into view), on its
    // first item.
    QMenu* openCardMenu(const QUuid& clipID);
    // Indexes of the cards that meet the viewport.
    std::pair<qsizetype, qsizetype> visibleRange() const;

    // ---------------------------------------------------------------------------
    // Scrolling
    // Jumps or springs to `offset`, clamped to the content.
    void scrollToOffset(double offset, bool animated);
    void perform(const RailScrollRequest& request);
    bool isAnimatingScroll() const;
    // Advances a running scroll to the clock's present (the frame timer calls it).
    void stepAnimation();

    // ---------------------------------------------------------------------------
    // What painting cost (for tests and benchmarks)
    int cardImageRenders() const { return m_parts.images.renders(); }
    // How many card images are kept now.
    qsizetype keptCardImages() const { return m_parts.images.size(); }
    // The cards whose images are drawn ahead of the scroll, and whether
    // drawing them is under way.
    std::pair<qsizetype, qsizetype> cardsAhead() const { return m_ahead.aheadRange(); }
    bool isDrawingAhead() const { return m_ahead.isWorking(); }
    int cardsPaintedInLastFrame() const { return m_cardsPaintedInLastFrame; }
    // The card image kept for a clip (null when none).
    QImage cardImage(const QUuid& clipID) const;
    ClipCardController* cardController(const QUuid& clipID) const;
    // The card widget standing over a card while it is hovered or has its
    // rename field or a popover open; none otherwise.
    ClipCardView* liveCard(const QUuid& clipID) const { return m_liveCards.value(clipID); }
    // The capsule at the leading edge counting new clips out of view.
    RailArrivalsHint* arrivalsHint() const { return m_arrivalsHint; }

signals:
    void contentOffsetChanged();
    void visibleCardsChanged();
    // The first frame since the rail came on screen was painted.
    void firstFramePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reloadClips();
    void placeArrivalsHint();
    // The rail moved by `delta`: the cards in view, the live cards and the drawing ahead follow.
    void followOffset(double delta);
    RailController::ScrollMoment scrollMoment() const;
    // Beats the frames while the rail's spring runs.
    void followSpring();
    void reportViewportWidth();
    void updateVisibleCards(bool listChanged = false);
    void syncCardControllers(qsizetype first, qsizetype last, bool listChanged);
    double imageRatio() const;
    void trimImages();
    // Draws one card ahead of the scroll; false when all are drawn.
    bool drawNextCardAhead();
    // Readies one card in view before the first frame; false when all are ready.
    bool readyNextCardInView();
    void setHovered(std::optional<QUuid> clipID);
    // Makes, places, refreshes and drops the live card widgets.
    ClipCardView* makeLiveCard(const ClipItemPtr& clip);
    void updateLiveCards();
    static bool holdsPopover(const ClipCardView& view);
    QRect liveCardGeometry(qsizetype index) const;
    QPointF toDesign(QPointF viewportPoint) const;
    void paintDropIndicators(QPainter& painter, qsizetype first, qsizetype last, ColorScheme scheme) const;
    double now() const;

    RailController& m_rail;
    RailViewParts m_parts;
    QPointer<ClipDropController> m_drops;
    CardFrameTimer& m_frames;
    CardFrameTimer::Subscription m_animationFrames;
    RailScrollAhead m_ahead;
    // The scheme and pixel ratio of the last frame since the rail showed;
    // cards are drawn ahead for it, and only once a frame went first.
    std::optional<std::pair<ColorScheme, double>> m_paintedLook;
    bool m_paintedSinceShown = false;
    QHash<QUuid, ClipCardController*> m_cardControllers;
    QHash<QUuid, ClipCardView*> m_liveCards;
    RailArrivalsHint* m_arrivalsHint = nullptr;
    bool m_updatingLiveCards = false;
    std::optional<QUuid> m_hovered;
    std::optional<QUuid> m_pressed;
    // The card widget a press on the rail was handed to, which has its release too.
    QPointer<ClipCardView> m_pressTaker;
    bool m_forwardingPress = false;
    std::pair<qsizetype, qsizetype> m_lastVisible { 0, -1 };
    int m_cardsPaintedInLastFrame = 0;
};

} // namespace vorlen
