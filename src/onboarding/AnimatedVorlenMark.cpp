/*
 * Paints three cards cut from one SVG drawing, each moving vertically in a staggered loop. The
 * timer carries no animation state: a tick only requests a repaint, and the paint derives every
 * card's place from the elapsed time, through the per-card delay and the easing curve. Card ids,
 * delays, cached images and positions are matched by index, so their order must agree. Showing and
 * hiding the widget decide whether the timer runs, while a fixed time or reduced motion yields a
 * still picture.
 */
#include "onboarding/AnimatedVorlenMark.h"

#include "ui/look/DesignScale.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Stays outside the namespace because Q_INIT_RESOURCE declares an external function, which inside
// vorlen would name a different symbol and fail to link.
static void initialiseOnboardingArtwork()
{
    // The artwork lives in a static library: the linker keeps it only when asked.
    Q_INIT_RESOURCE(OnboardingArtwork);
}

namespace vorlen {

namespace {

QSvgRenderer& markRenderer()
{
    // Built on first use, then shared by every mark and never deleted, so it needs no place in the
    // order of destruction at exit.
    static QSvgRenderer* renderer = [] {
        // Must precede the renderer, which loads the resource path in its constructor.
        initialiseOnboardingArtwork();
        return new QSvgRenderer(QStringLiteral(":/vorlen/onboarding/vorlen-mark.svg"));
    }();
    return *renderer;
}

// Artwork units to design units at the mark's drawn size.
constexpr double markUnit = AnimatedVorlenMark::drawnHeight / AnimatedVorlenMark::viewBoxHeight;

// The artwork's box inside the mark, centred.
QRectF markArtworkBox(QSizeF area)
{
    // The smaller ratio keeps the proportions: an area twice as wide as needed is limited by its
    // height, and the spare width is split between both sides.
    const double unit = std::min(area.width() / AnimatedVorlenMark::viewBoxWidth,
        area.height() / AnimatedVorlenMark::viewBoxHeight);
    QRectF box(0, 0, AnimatedVorlenMark::viewBoxWidth * unit, AnimatedVorlenMark::viewBoxHeight * unit);
    box.moveCenter(QRectF(QPointF(), area).center());
    return box;
}

// One coordinate of the cubic Bézier with end points 0 and 1.
double bezierAt(double s, double p1, double p2)
{
    // The term for the end point 0 vanishes. With s = 0.5, p1 = 0.33 and p2 = 0.2 the result is
    // 0.12375 + 0.075 + 0.125 = 0.32375.
    const double inverse = 1 - s;
    return 3 * inverse * inverse * s * p1 + 3 * inverse * s * s * p2 + s * s * s;
}

} // namespace

// Back to front, which is also the painting order; each id must name an element of the SVG.
const QStringList& AnimatedVorlenMark::cardIDs()
{
    static const QStringList ids { QStringLiteral("hero-card-back"), QStringLiteral("hero-card-mid"),
        QStringLiteral("hero-card-front") };
    return ids;
}

// Seconds, one entry for each card id; a shorter list would be indexed past its end by
// cardPositions.
const QList<double>& AnimatedVorlenMark::cardDelays()
{
    static const QList<double> delays { 0, 0.42, 0.84 };
    return delays;
}

// Finds the s whose curve x equals the input, then returns the curve's y there. An input of
// 0.32375 gives s = 0.5 and so 0.5. Forty halvings leave an error in s below 1e-11.
double AnimatedVorlenMark::easing(double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    constexpr double x1 = 0.33, y1 = 0, x2 = 0.2, y2 = 1;
    // The curve's x grows monotonically with s: bisection always finds it.
    double low = 0, high = 1, s = x;
    for (int i = 0; i < 40; ++i) {
        s = (low + high) / 2;
        if (bezierAt(s, x1, x2) < x)
            low = s;
        else
            high = s;
    }
    return bezierAt(s, y1, y2);
}

double AnimatedVorlenMark::cardOffset(double elapsed, double delay)
{
    const double local = elapsed - delay;
    if (local <= 0)
        return 0;
    // Each card repeats on its own shifted clock, so the stagger survives every loop.
    const double progress = std::fmod(local, cycle) / cycle;
    // Rest until 10 %, rise until 18 %, hold until 32 %, sink until 46 %, rest.
    struct Segment {
        double from, to, start, end;
    };
    static constexpr Segment segments[] = {
        { 0.10, 0.18, 0, rise },
        { 0.18, 0.32, rise, rise },
        { 0.32, 0.46, rise, 0 },
    };
    for (const Segment& segment : segments) {
        // The upper bound is exclusive, so 0.18 already belongs to the hold. At progress 0.1259
        // the rise is 0.32375 through, which eases to half of `rise`.
        if (progress >= segment.from && progress < segment.to) {
            const double eased = easing((progress - segment.from) / (segment.to - segment.from));
            return segment.start + (segment.end - segment.start) * eased;
        }
    }
    return 0;
}

AnimatedVorlenMark::AnimatedVorlenMark(std::function<bool()> reduceMotion, QWidget* parent)
    : QWidget(parent)
    , m_reduceMotion(std::move(reduceMotion))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Decoration only: screen readers hear the label beside it.
    setAccessibleName(QString());
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    DesignScale::onChange(*this, [this] { updateGeometry(); });
}

QSize AnimatedVorlenMark::sizeHint() const { return DesignScale::toPixels(*this, { side, side }); }

double AnimatedVorlenMark::elapsed() const
{
    // A fixed time wins even over reduced motion. Otherwise, time 0 puts all cards at rest.
    if (m_fixedElapsed)
        return *m_fixedElapsed;
    if ((m_reduceMotion && m_reduceMotion()) || !m_clock.isValid())
        return 0;
    return m_clock.nsecsElapsed() / 1e9;
}

void AnimatedVorlenMark::setElapsedForTesting(double seconds)
{
    m_fixedElapsed = seconds;
    update();
}

QList<QPointF> AnimatedVorlenMark::cardPositions() const
{
    QRectF area(0, 0, side, side);
    QRectF box(0, 0, viewBoxWidth * markUnit, drawnHeight);
    box.moveCenter(area.center());
    QSvgRenderer& renderer = markRenderer();
    const double now = elapsed();
    QList<QPointF> positions;
    for (qsizetype i = 0; i < cardIDs().size(); ++i) {
        const QRectF bounds = renderer.boundsOnElement(cardIDs().at(i));
        const double offset = cardOffset(now, cardDelays().at(i));
        // The offset is in artwork units, so it is added before scaling to design units.
        positions.append(box.topLeft() + QPointF(bounds.left(), bounds.top() + offset) * markUnit);
    }
    return positions;
}

const QList<QImage>& AnimatedVorlenMark::cardImages(double deviceScale)
{
    // Only a new device scale renders the cards again; movement just redraws these images
    // elsewhere.
    if (deviceScale == m_imageScale && !m_cardImages.isEmpty())
        return m_cardImages;
    m_cardImages.clear();
    m_imageScale = deviceScale;
    QSvgRenderer& renderer = markRenderer();
    for (const QString& id : cardIDs()) {
        const QRectF bounds = renderer.boundsOnElement(id);
        // Rounded up so that a fractional edge keeps its pixel: 40.2 becomes 41, and the card is
        // stretched to fill it.
        const QSize pixels(int(std::ceil(bounds.width() * markUnit * deviceScale)),
            int(std::ceil(bounds.height() * markUnit * deviceScale)));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, id, QRectF(QPointF(), QSizeF(pixels)));
        painter.end();
        // Set after painting, since an earlier ratio would scale the painter and push the
        // pixel-sized target beyond the image.
        image.setDevicePixelRatio(deviceScale);
        m_cardImages.append(image);
    }
    return m_cardImages;
}

void AnimatedVorlenMark::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const QList<QImage>& images = cardImages(DesignScale::pixelRatio(*this));
    const QList<QPointF> positions = cardPositions();
    for (qsizetype i = 0; i < images.size(); ++i)
        painter.drawImage(positions.at(i), images.at(i));
}

QImage AnimatedVorlenMark::stillImage(QSizeF size, double deviceScale)
{
    QImage image(QSize(int(std::ceil(size.width() * deviceScale)), int(std::ceil(size.height() * deviceScale))),
        QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Lets the artwork box be computed in the caller's units, independent of the clock and the
    // card cache.
    painter.scale(deviceScale, deviceScale);
    markRenderer().render(&painter, markArtworkBox(size));
    painter.end();
    image.setDevicePixelRatio(deviceScale);
    return image;
}

void AnimatedVorlenMark::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startOrStop();
}

void AnimatedVorlenMark::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    startOrStop();
}

void AnimatedVorlenMark::startOrStop()
{
    const bool still = m_reduceMotion && m_reduceMotion();
    if (isVisible() && !still && !m_fixedElapsed) {
        // The clock is started once and keeps counting while hidden, so a mark shown again joins
        // the loop where it would have been.
        if (!m_clock.isValid())
            m_clock.start();
        m_timer.start();
    } else {
        m_timer.stop();
    }
    // Needed when the timer is stopped too, as no tick would then paint the still picture.
    update();
}

} // namespace vorlen
