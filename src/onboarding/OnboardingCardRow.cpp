/*
 * Lays out and paints a card row: badge at the left, words in the middle, one control at the
 * right. Positions are worked out in design units from the fixed width and the content's height.
 * The painted parts go through a scaled painter, while the control is a real child widget and gets
 * pixel geometry from relayout(). The two derived rows supply that control and its accessible
 * words.
 */
#include "onboarding/OnboardingCardRow.h"

#include "onboarding/OnboardingDecorations.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"
#include "ui/controls/TamrixSwitch.h"

namespace vorlen {

namespace {

constexpr double cardInset = 13;
constexpr double cardBadgeSide = 30;
constexpr double cardSpacing = 12;
constexpr double cardRecorderHeight = 28;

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

} // namespace

// The row becomes the control's parent, so Qt deletes the control with it; the control must not be
// null. It is also the focus proxy, which OnboardingSettingCard reads back to find its switch.
OnboardingCardRow::OnboardingCardRow(Content content, QWidget* trailing, QSizeF trailingSize, QWidget* parent)
    : QWidget(parent)
    , m_content(std::move(content))
    , m_trailing(trailing)
    , m_trailingSize(trailingSize)
{
    m_trailing->setParent(this);
    setFocusProxy(m_trailing);
    DesignScale::onChange(*this, [this] {
        updateGeometry();
        relayout();
    });
}

QSize OnboardingCardRow::sizeHint() const { return DesignScale::toPixels(*this, { designWidth, m_content.height }); }

void OnboardingCardRow::resizeEvent(QResizeEvent*) { relayout(); }

void OnboardingCardRow::relayout()
{
    const double scale = DesignScale::of(*this);
    // Ends 13 from the right edge, centred in height: a 150 by 28 recorder in a row 58 high starts
    // at 486 - 13 - 150 = 323, 15 from the top.
    const QRectF frame(QPointF(designWidth - cardInset - m_trailingSize.width(),
                           (m_content.height - m_trailingSize.height()) / 2),
        m_trailingSize);
    m_trailing->setGeometry(QRectF(frame.topLeft() * scale, frame.size() * scale).toAlignedRect());
}

void OnboardingCardRow::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const QSizeF size(designWidth, m_content.height);
    paintOnboardingCard(painter, QRectF(QPointF(), size), scheme, false);
    const QRectF badge(cardInset, (size.height() - cardBadgeSide) / 2, cardBadgeSide, cardBadgeSide);
    paintOnboardingBadge(painter, badge, m_content.symbolName, m_content.symbolSize, m_content.tint,
        isDark(scheme) ? 0.20 : 0.13, scheme);

    const double left = badge.right() + cardSpacing;
    // With a 150 wide control the text starts at 13 + 30 + 12 = 55 and has 486 - 13 - 150 - 12 -
    // 55 = 256 left.
    const double width = designWidth - cardInset - m_trailingSize.width() - cardSpacing - left;
    const SystemFont& titleFont = cardTitleFont();
    const SystemFont& detailFont = cardDetailFont();
    // The text column is centred as a block: count the detail's lines first.
    const int lines = m_content.detailLines == 0 ? 8 : m_content.detailLines;
    // This pass draws far outside a one-pixel image, so only the returned line count matters.
    // Width, font and line limit must match the drawing below, or the block is centred for the
    // wrong height. A limit of 0 is taken as 8 lines.
    int detailCount = 1;
    {
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter measure(&probe);
        detailCount = detailFont.drawWrapped(measure, QRectF(-10000, -10000, width, 1000), m_content.detail, lines);
    }
    const double block = titleFont.lineHeight() + 3 + detailCount * detailFont.lineHeight();
    double y = (size.height() - block) / 2;
    painter.setPen(SystemColors::color(SystemColor::label, scheme));
    titleFont.drawLine(painter, QRectF(left, y, width, titleFont.lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
        m_content.title);
    y += titleFont.lineHeight() + 3;
    painter.setPen(SystemColors::color(SystemColor::secondaryLabel, scheme));
    detailFont.drawWrapped(painter, QRectF(left, y, width, detailCount * detailFont.lineHeight() + 1), m_content.detail,
        lines);
}

// The content is copied into the base, not moved, because the body still reads its title and
// detail.
OnboardingSettingCard::OnboardingSettingCard(Content content, std::function<bool()> read,
    std::function<void(bool)> write, QWidget* parent)
    : OnboardingCardRow(content, new TamrixSwitch(std::move(read), std::move(write)),
          QSizeF(TamrixSwitch::designWidth, TamrixSwitch::designHeight), parent)
    , m_switch(static_cast<TamrixSwitch*>(focusProxy()))
{
    m_switch->setAccessibleName(content.title);
    m_switch->setAccessibleDescription(content.detail);
}

OnboardingShortcutRow::OnboardingShortcutRow(QString symbolName, QString title, QString detail, QWidget* recorder,
    QColor tint, QWidget* parent)
    : OnboardingCardRow({ std::move(symbolName), 15, std::move(tint), title, std::move(detail), 2, designHeight },
          recorder, QSizeF(recorderWidth, cardRecorderHeight), parent)
    , m_recorder(recorder)
{
    m_recorder->setAccessibleName(title);
}

} // namespace vorlen
