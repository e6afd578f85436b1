/*
 * Paints the two kinds of onboarding row and places the one live control each holds, a switch or a
 * shortcut recorder. The badge, title and detail are painted by a shared helper and are not
 * widgets, so the control carries the row's title as its accessible name and takes the row's
 * focus. Frames are worked out in design units: the painting uses them as they are, while relayout
 * multiplies the control's frame by the scale, so both have to keep to the same insets.
 */
#include "onboarding/OnboardingSettingCard.h"

#include "onboarding/OnboardingDecorations.h"
#include "onboarding/TamrixSwitch.h"
#include "ui/DesignScale.h"
#include "ui/SystemColors.h"
#include "ui/SystemFont.h"

namespace vorlen {

namespace {

constexpr double cardInset = 13;
constexpr double cardBadgeSide = 30;
constexpr double cardSpacing = 12;

const SystemFont& cardTitleFont()
{
    static const SystemFont font(13, FontWeight::bold);
    return font;
}

const SystemFont& cardDetailFont()
{
    static const SystemFont font(11.5, FontWeight::medium);
    return font;
}

// The badge, title and detail of a card row, between its inset and `textRight`.
void paintCardRow(QPainter& painter, const QWidget& widget, QSizeF size, const QString& symbolName, double symbolSize,
    const QColor& tint, const QString& title, const QString& detail, int detailLines, double textRight)
{
    const ColorScheme scheme = colorSchemeOf(widget);
    paintOnboardingCard(painter, QRectF(QPointF(), size), scheme, false);
    const QRectF badge(cardInset, (size.height() - cardBadgeSide) / 2, cardBadgeSide, cardBadgeSide);
    paintOnboardingBadge(painter, badge, symbolName, symbolSize, tint, isDark(scheme) ? 0.20 : 0.13, scheme);

    // The badge spans 13 to 43, so the text starts at 55. A shortcut row passes a textRight of 486
    // - 13 - 150 - 12 = 311, which leaves 256 for the words.
    const double left = badge.right() + cardSpacing;
    const double width = textRight - left;
    const SystemFont& titleFont = cardTitleFont();
    const SystemFont& detailFont = cardDetailFont();
    // The text column is centred as a block: count the detail's lines first.
    const int lines = std::max(1, detailLines == 0 ? 8 : detailLines);
    // The count comes from a trial drawing with the same font, width and line limit as the real
    // one. At -10000 it falls outside the 1 by 1 image, so only the returned number matters. A
    // detailLines of 0 arrives here as a limit of 8.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    int detailCount = 1;
    {
        QPainter measure(&probe);
        detailCount = detailFont.drawWrapped(measure, QRectF(-10000, -10000, width, 1000), detail, lines);
    }
    // The 3 is the gap between title and detail. The step added to y below has to match it, or the
    // block is no longer centred.
    const double block = titleFont.lineHeight() + 3 + detailCount * detailFont.lineHeight();
    double y = (size.height() - block) / 2;
    painter.setPen(SystemColors::color(SystemColor::label, scheme));
    titleFont.drawLine(painter, QRectF(left, y, width, titleFont.lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
        title);
    y += titleFont.lineHeight() + 3;
    painter.setPen(SystemColors::color(SystemColor::secondaryLabel, scheme));
    detailFont.drawWrapped(painter, QRectF(left, y, width, detailCount * detailFont.lineHeight() + 1), detail, lines);
}

} // namespace

OnboardingSettingCard::OnboardingSettingCard(Content content, std::function<bool()> read,
    std::function<void(bool)> write, QWidget* parent)
    : QWidget(parent)
    , m_content(std::move(content))
    , m_switch(new TamrixSwitch(std::move(read), std::move(write), this))
{
    // One element for a screen reader: the switch carries the card's words.
    m_switch->setAccessibleName(m_content.title);
    m_switch->setAccessibleDescription(m_content.detail);
    // Focus given to the card goes on to the switch, the only part that takes keys.
    setFocusProxy(m_switch);
    // A new scale changes the size hint and the switch's frame. The switch is placed here too,
    // because a resize event comes only if the card's own size changes.
    DesignScale::onChange(*this, [this] {
        updateGeometry();
        relayout();
    });
}

QSize OnboardingSettingCard::sizeHint() const { return DesignScale::toPixels(*this, { designWidth, m_content.height }); }

void OnboardingSettingCard::resizeEvent(QResizeEvent*) { relayout(); }

void OnboardingSettingCard::relayout()
{
    const double scale = DesignScale::of(*this);
    const QRectF frame(designWidth - cardInset - TamrixSwitch::designWidth, (m_content.height - TamrixSwitch::designHeight) / 2,
        TamrixSwitch::designWidth, TamrixSwitch::designHeight);
    // The aligned rectangle rounds outwards to whole pixels, so a fractional scale never cuts the
    // switch short.
    m_switch->setGeometry(QRectF(frame.topLeft() * scale, frame.size() * scale).toAlignedRect());
}

void OnboardingSettingCard::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    paintCardRow(painter, *this, QSizeF(designWidth, m_content.height), m_content.symbolName, m_content.symbolSize,
        m_content.tint, m_content.title, m_content.detail, m_content.detailLines,
        designWidth - cardInset - TamrixSwitch::designWidth - cardSpacing);
}

OnboardingShortcutRow::OnboardingShortcutRow(QString symbolName, QString title, QString detail, QWidget* recorder,
    QColor tint, QWidget* parent)
    : QWidget(parent)
    , m_symbolName(std::move(symbolName))
    , m_title(std::move(title))
    , m_detail(std::move(detail))
    , m_tint(std::move(tint))
    , m_recorder(recorder)
{
    // The row becomes the recorder's parent and so deletes it; the recorder must not be null.
    m_recorder->setParent(this);
    m_recorder->setAccessibleName(m_title);
    setFocusProxy(m_recorder);
    DesignScale::onChange(*this, [this] {
        updateGeometry();
        relayout();
    });
}

QSize OnboardingShortcutRow::sizeHint() const { return DesignScale::toPixels(*this, { designWidth, designHeight }); }

void OnboardingShortcutRow::resizeEvent(QResizeEvent*) { relayout(); }

void OnboardingShortcutRow::relayout()
{
    const double scale = DesignScale::of(*this);
    const double recorderHeight = 28;
    // In design units the recorder lies at x = 486 - 13 - 150 = 323 and y = (58 - 28) / 2 = 15. At
    // a scale of 1.25 its left edge, 403.75, rounds down to 403 and its right edge, 591.25, up to
    // 592.
    const QRectF frame(designWidth - cardInset - recorderWidth, (designHeight - recorderHeight) / 2, recorderWidth, recorderHeight);
    m_recorder->setGeometry(QRectF(frame.topLeft() * scale, frame.size() * scale).toAlignedRect());
}

void OnboardingShortcutRow::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    paintCardRow(painter, *this, QSizeF(designWidth, designHeight), m_symbolName, 15, m_tint, m_title, m_detail, 2,
        designWidth - cardInset - recorderWidth - cardSpacing);
}

} // namespace vorlen
