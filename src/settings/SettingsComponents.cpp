/*
 * Builds and paints the parts the settings pages are made of: texts, badges, cards, rows and the
 * scrolling page around them. Sizes are kept in design units; size hints turn them into pixels,
 * painting divides the pixel size back, and a change of scale makes the widgets measure themselves
 * again. A page stores its accent as a dynamic property, and sections find it by climbing their
 * parents, both when content is added and when they are shown. Rows keep no setting themselves: a
 * toggle row passes its binding on to the switch, which reads and writes through it.
 */
#include "settings/SettingsComponents.h"

#include "settings/SettingsStyle.h"
#include "ui/look/BlurEffects.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/ShortcutRecorder.h"
#include "ui/look/SymbolIcons.h"
#include "ui/controls/TamrixSwitch.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>

namespace vorlen {

namespace {

// The key a page stores its accent under and accentColorAbove looks for on each ancestor; both
// sides must use this same name.
constexpr const char* paneAccentProperty = "vorlenSettingsPaneAccent";
// A settings row's switch is announced "Enabled" or "Disabled".
TamrixSwitch* makeSettingsToggleSwitch(const QString& title, SettingsBinding<bool> binding)
{
    // The binding's two functions move into the switch, so what they capture must live as long as
    // the switch does.
    auto* toggle = new TamrixSwitch(std::move(binding.read), std::move(binding.write));
    toggle->setStateWords(QStringLiteral("Enabled"), QStringLiteral("Disabled"));
    // The visible title is a separate text widget, so the switch needs the name itself.
    toggle->setAccessibleName(title);
    return toggle;
}

} // namespace

// ---------------------------------------------------------------------------
// SettingsText

SettingsText::SettingsText(const QString& text, SystemFont font, bool wraps, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(font)
    , m_wraps(wraps)
{
    // Wrapping text takes the height its width needs: the layouts ask it.
    QSizePolicy policy(QSizePolicy::Preferred, wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    setAccessibleName(text);
    // A new scale changes the pixel size of the same text, so the layout has to ask for the hints
    // again.
    DesignScale::onChange(*this, [this] { updateGeometry(); });
}

// Keeps the spoken name equal to the drawn text. An unchanged text returns early and costs no new
// layout.
void SettingsText::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// Drops a fixed colour, which would otherwise win in currentColor; of the two setters the last one
// called counts.
void SettingsText::setColor(SystemColor color, double opacity)
{
    m_color = color;
    m_opacity = opacity;
    m_fixedColor.reset();
    update();
}

void SettingsText::setFixedColor(const QColor& color)
{
    m_fixedColor = color;
    update();
}

void SettingsText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

// Resolved anew for each paint, so a system colour follows a change of scheme without being set
// again.
QColor SettingsText::currentColor() const
{
    if (m_fixedColor)
        return *m_fixedColor;
    return withOpacity(SystemColors::color(m_color, *this), m_opacity);
}

// The width of the whole text on one line, rounded up with one unit to spare, so that a fraction
// lost in rounding does not elide it: a text 83.2 wide asks for 85.
QSize SettingsText::sizeHint() const
{
    return DesignScale::toPixels(*this, { std::ceil(m_font.width(m_text)) + 1, m_font.lineHeight() });
}

// A single line may shrink to 40 units and be elided, but a shorter text asks for no more than its
// own width: 120 gives 40, 25 gives 25. Wrapping text gives 40 whatever its length, and
// heightForWidth then finds the height.
QSize SettingsText::minimumSizeHint() const
{
    if (!m_wraps)
        return DesignScale::toPixels(*this, { std::min(40.0, m_font.width(m_text)), m_font.lineHeight() });
    return DesignScale::toPixels(*this, { 40, m_font.lineHeight() });
}

// The width comes in pixels while the font measures in design units, so it is divided first and
// the height converted back. At scale 1.5, 300 pixels are 200 units; three lines of 16 make 48
// units, or 72 pixels. An empty text still takes the height of one line.
int SettingsText::heightForWidth(int width) const
{
    const double scale = DesignScale::of(*this);
    const int lines = std::max(1, m_font.lineCount(m_text, width / scale));
    return DesignScale::toPixels(*this, { 0, lines * m_font.lineHeight() }).height();
}

void SettingsText::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    painter.setPen(currentColor());
    // The widget's size is in pixels and the painter draws in design units, hence the division.
    const QRectF frame(QPointF(), QSizeF(size()) / DesignScale::of(*this));
    // A single line is centred vertically on top of the alignment set; wrapped text gets that
    // alignment as it is.
    if (m_wraps)
        m_font.drawWrapped(painter, frame, m_text, 1000, 0, m_alignment);
    else
        m_font.drawLine(painter, frame, m_alignment | Qt::AlignVCenter, m_text);
}

// ---------------------------------------------------------------------------
// SettingsSymbolBadge

SettingsSymbolBadge::SettingsSymbolBadge(const QString& symbolName, double size, QWidget* parent)
    : QWidget(parent)
    , m_symbolName(symbolName)
    , m_size(size)
{
    // A fixed size is held in pixels, so it has to be set again whenever the scale changes.
    setFixedSize(sizeHint());
    DesignScale::onChange(*this, [this] { setFixedSize(sizeHint()); });
}

void SettingsSymbolBadge::setActive(bool active)
{
    m_isActive = active;
    update();
}

void SettingsSymbolBadge::setAccentColor(std::optional<QColor> color)
{
    m_accentColor = color;
    update();
}

void SettingsSymbolBadge::setStyle(Style style)
{
    m_style = style;
    update();
}

QSize SettingsSymbolBadge::sizeHint() const { return DesignScale::toPixels(*this, { m_size, m_size }); }

// In the intelligence style the symbol name, the active state and the accent have no effect; they
// are kept for the standard style.
void SettingsSymbolBadge::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const QRectF frame(0, 0, m_size, m_size);
    // The shadow would be cut at the widget's edge; the badge's owner leaves room.
    if (m_style == Style::intelligence)
        paintIntelligenceSymbolBadge(painter, frame, colorSchemeOf(*this));
    else
        paintSettingsSymbolBadge(painter, frame, m_symbolName, m_isActive, m_accentColor, colorSchemeOf(*this));
}

// ---------------------------------------------------------------------------
// SettingsPage

SettingsPage::SettingsPage(const QString& symbolName, const QString& title, const QString& subtitle,
    std::optional<QColor> accentColor, QWidget* parent)
    : QScrollArea(parent)
    , m_body(new QWidget)
    , m_layout(new QVBoxLayout(m_body))
{
    setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so wrapping texts break to fit. This matters because
    // the horizontal scroll bar is off and wider content could not be reached.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    clearBase(*this);
    m_body->setAutoFillBackground(false);
    setDesignSpacing(*m_layout, *m_body, 16, QMarginsF(26, 24, 26, 24));
    // This stretch stays the last item and takes up the spare height, which holds the sections at
    // the top; addContent counts on it being there.
    m_layout->addStretch(1);
    setWidget(m_body);
    // The page scrolls to the control the keyboard is on; a stop of its own
    // would be one more, with nothing to do.
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("%1, %2").arg(title, subtitle));
    setProperty("symbolName", symbolName);
    // Without an accent the property stays unset, so a search from below goes on past this page
    // instead of stopping at an empty colour.
    if (accentColor)
        setProperty(paneAccentProperty, *accentColor);
}

// Inserts before the closing stretch: with two sections in place the count is 3, so the new one
// goes in at index 2 and the stretch moves to 3. The page takes the content over through the
// layout.
void SettingsPage::addContent(QWidget* content)
{
    m_layout->insertWidget(m_layout->count() - 1, content);
    const std::optional<QColor> accent = accentColorAbove(*this);
    // findChildren looks at all depths but leaves out the content itself, which may be a section
    // too and is then added by hand.
    QList<SettingsGlassSection*> sections = content->findChildren<SettingsGlassSection*>();
    if (auto* section = qobject_cast<SettingsGlassSection*>(content))
        sections.prepend(section);
    for (SettingsGlassSection* section : sections)
        section->badge().setAccentColor(accent);
}

// Starts at the widget itself and climbs, so the nearest accent wins; none is returned when the
// chain of parents ends without one.
std::optional<QColor> SettingsPage::accentColorAbove(const QWidget& widget)
{
    for (const QWidget* ancestor = &widget; ancestor; ancestor = ancestor->parentWidget()) {
        const QVariant accent = ancestor->property(paneAccentProperty);
        if (accent.isValid())
            return accent.value<QColor>();
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// SettingsGlassSection

SettingsGlassSection::SettingsGlassSection(const QString& title, const QString& symbolName, QWidget* parent)
    : QWidget(parent)
    , m_badge(new SettingsSymbolBadge(symbolName, 28))
    , m_card(new QWidget)
    , m_cardLayout(new QVBoxLayout(m_card))
{
    auto* layout = new QVBoxLayout(this);
    setDesignSpacing(*layout, *this, 10);
    auto* header = new QHBoxLayout;
    setDesignSpacing(*header, *this, 8);
    header->addWidget(m_badge);
    auto* titleText = new SettingsText(title, SystemFont(12, FontWeight::medium), false);
    titleText->setColor(SystemColor::secondaryLabel);
    header->addWidget(titleText, 1);
    // The header's badge and title have no parent until now; adding the header to the section's
    // own layout makes them its children.
    layout->addLayout(header);
    layout->addWidget(m_card);
    setDesignSpacing(*m_cardLayout, *m_card, 13, QMarginsF(15, 14, 15, 14));
    setAccessibleName(title);
}

// The layout makes the row a child of the card, which then owns it.
void SettingsGlassSection::addRow(QWidget* row) { m_cardLayout->addWidget(row); }

void SettingsGlassSection::addDivider() { m_cardLayout->addWidget(new SettingsDivider); }

// Where the card lies within the section, in design units for the painter: at scale 2, a card 76
// pixels down is drawn at 38.
QRectF SettingsGlassSection::cardRect() const
{
    const double scale = DesignScale::of(*this);
    const QRect geometry = m_card->geometry();
    return QRectF(QPointF(geometry.topLeft()) / scale, QSizeF(geometry.size()) / scale);
}

// The section paints the card's look itself, behind the plain widget that holds the rows. The
// order matters: shadow, opaque base, tint, then the border on top.
void SettingsGlassSection::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const QRectF card = cardRect();
    BlurEffects::drawRoundedShadow(painter, card, 16, blackAt(byScheme(scheme, 0.025, 0.12)), 12, QPointF(0, 6));
    // The shadow sits under an opaque base, so the translucent fill does not show it through.
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::color(SystemColor::windowBackground, scheme));
    painter.drawPath(settingsRoundedRect(card, 16));
    painter.setBrush(systemColorAt(SystemColor::label, scheme, byScheme(scheme, 0.035, 0.07)));
    painter.drawPath(settingsRoundedRect(card, 16));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(settingsBorderColor(scheme), 1));
    // Half a unit inward puts the one-unit line wholly inside the card; the radius shrinks from 16
    // to 15.5 with it, so the curves stay parallel.
    painter.drawPath(settingsRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 15.5));
}

// Looks for the accent again, because a section may have been added to a page's content after
// addContent went through it. An accent set on the badge by hand is therefore replaced at the next
// show.
void SettingsGlassSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_badge->setAccentColor(SettingsPage::accentColorAbove(*this));
}

// ---------------------------------------------------------------------------
// SettingsRow

SettingsRow::SettingsRow(const QString& title, const QString& detail, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_title(new SettingsText(title, SystemFont(13, FontWeight::medium), true))
    , m_detail(new SettingsText(detail, SystemFont(12), true))
    , m_trailing(trailing)
{
    m_detail->setColor(SystemColor::secondaryLabel);
    auto* layout = new QHBoxLayout(this);
    setDesignSpacing(*layout, *this, 16);
    auto* texts = new QVBoxLayout;
    setDesignSpacing(*texts, *this, 4);
    // Equal stretches above and below keep the texts centred when the control makes the row taller
    // than they are.
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    // The column keeps its width even when there is no trailing widget, so texts wrap at the same
    // width in every row of a card. The stretch inside pushes the control to the right edge.
    auto* column = new QWidget;
    auto* columnLayout = new QHBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addStretch(1);
    if (trailing)
        columnLayout->addWidget(trailing, 0, Qt::AlignVCenter);
    layout->addWidget(column, 0, Qt::AlignVCenter);
    // Both limits are in design units and set in pixels: at scale 1.5 the column is 321 pixels
    // wide and the row at least 72 high.
    const auto sizeColumn = [this, column] {
        column->setFixedWidth(DesignScale::toPixels(*this, { trailingWidth, 0 }).width());
        setMinimumHeight(DesignScale::toPixels(*this, { 0, minimumHeight }).height());
        // A trailing widget that holds others is measured again only when
        // told: its parts' new sizes alone leave the row its size of before.
        if (m_trailing)
            m_trailing->updateGeometry();
    };
    // Run once for the present scale, then again on each change.
    sizeColumn();
    DesignScale::onChange(*this, sizeColumn);
    // The detail explains the control to a screen reader as well, unless the control came with a
    // description of its own.
    if (trailing && trailing->accessibleDescription().isEmpty())
        trailing->setAccessibleDescription(detail);
}

void SettingsRow::setDetail(const QString& detail) { m_detail->setText(detail); }
QString SettingsRow::detail() const { return m_detail->text(); }
QString SettingsRow::title() const { return m_title->text(); }

// The switch is made while the base is being constructed and fetched back through trailing(); the
// cast holds because makeSettingsToggleSwitch returns a TamrixSwitch.
SettingsToggleRow::SettingsToggleRow(const QString& title, const QString& detail, SettingsBinding<bool> binding,
    QWidget* parent)
    : SettingsRow(title, detail, makeSettingsToggleSwitch(title, std::move(binding)), parent)
    , m_switch(static_cast<TamrixSwitch*>(trailing()))
{
}

void SettingsToggleRow::refresh() { m_switch->refresh(); }

// Built like the toggle row: the recorder goes to the base as the trailing widget and is taken
// back from it.
SettingsShortcutRow::SettingsShortcutRow(const QString& title, const QString& detail, GlobalShortcuts& shortcuts,
    const QString& name, QWidget* parent)
    : SettingsRow(title, detail, new ShortcutRecorder(shortcuts, name), parent)
    , m_recorder(static_cast<ShortcutRecorder*>(trailing()))
{
    m_recorder->setAccessibleName(title);
    // Strong focus lets both the Tab key and a click reach the recorder.
    m_recorder->setFocusPolicy(Qt::StrongFocus);
}

// ---------------------------------------------------------------------------
// SettingsInfoRow

SettingsInfoRow::SettingsInfoRow(const QString& symbolName, IconStyle iconStyle, const QString& title,
    const QString& detail, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    setDesignSpacing(*layout, *this, 12);
    auto* badge = new SettingsSymbolBadge(symbolName, 36);
    // The badge paints this style without a symbol, so symbolName makes no difference here.
    if (iconStyle == IconStyle::appleIntelligence)
        badge->setStyle(SettingsSymbolBadge::Style::intelligence);
    // Held at the top, so the badge stays beside the title when a long detail wraps.
    layout->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    setDesignSpacing(*texts, *this, 4);
    texts->addWidget(new SettingsText(title, SystemFont(13, FontWeight::medium), true));
    auto* detailText = new SettingsText(detail, SystemFont(12), true);
    detailText->setColor(SystemColor::secondaryLabel);
    texts->addWidget(detailText);
    layout->addLayout(texts, 1);
    // The row carries title and detail itself, so they can be read together as one explanation.
    setAccessibleName(title);
    setAccessibleDescription(detail);
}

// ---------------------------------------------------------------------------
// SettingsBadge

SettingsBadge::SettingsBadge(const QString& title, const QString& symbolName, SystemColor color, QWidget* parent)
    : QWidget(parent)
    , m_kind(Kind::permission)
    , m_text(title)
    , m_symbolName(symbolName)
    , m_color(color)
{
    // The layout may neither stretch nor squeeze the capsule: sizeHint alone decides its size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
    DesignScale::onChange(*this, [this] { updateGeometry(); });
}

SettingsBadge::SettingsBadge(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_kind(Kind::value)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    DesignScale::onChange(*this, [this] { updateGeometry(); });
}

void SettingsBadge::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// Clearing the text first makes setText treat even an unchanged title as new. The kind stays as
// constructed, so on a value badge the symbol and colour are stored but not painted.
void SettingsBadge::setPermission(const QString& title, const QString& symbolName, SystemColor color)
{
    m_symbolName = symbolName;
    m_color = color;
    m_text.clear();
    setText(title);
    update();
}

// Measuring and painting a permission badge both use this font; with different weights the title
// might not fit its capsule.
SystemFont SettingsBadge::font() const
{
    return m_kind == Kind::permission ? SystemFont(12, FontWeight::bold) : SystemFont(12, FontWeight::medium);
}

// A permission badge has 12 units at each end, the glyph, and 4 between glyph and title; a value
// badge has 13 at each end. A text 50.3 wide counts as 51, which makes a value badge 77 by 32 and
// a permission badge 79 plus the glyph's side.
QSize SettingsBadge::sizeHint() const
{
    double width = std::ceil(font().width(m_text));
    width += m_kind == Kind::permission ? 12 + 12 + SymbolIcons::glyphSide(12) + 4 : 13 + 13;
    return DesignScale::toPixels(*this, { width, 32 });
}

void SettingsBadge::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const QRectF frame(QPointF(), QSizeF(size()) / DesignScale::of(*this));
    // Inset by half the border's width, so that its outer half is not cut at the widget's edge.
    const QRectF capsule = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_kind == Kind::permission) {
        const QColor color = SystemColors::color(m_color, scheme);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(color, 0.12));
        painter.drawPath(settingsCapsule(capsule));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(color, 0.24), 1));
        painter.drawPath(settingsCapsule(capsule));
        // The same 12, glyph and 4 as in sizeHint; what is left for the title is the frame less
        // those and the 12 at the right. A change to one needs the other.
        const double glyph = SymbolIcons::glyphSide(12);
        SymbolIcons::paint(painter, QRectF(12, (frame.height() - glyph) / 2, glyph, glyph), m_symbolName, 12, color);
        painter.setPen(color);
        font().drawLine(painter, QRectF(12 + glyph + 4, 0, frame.width() - 24 - glyph - 4, frame.height()),
            Qt::AlignLeft | Qt::AlignVCenter, m_text);
        return;
    }
    paintMaterialShape(painter, settingsCapsule(capsule), *this, settingsBorderColor(scheme));
    painter.setPen(SystemColors::color(SystemColor::label, scheme));
    SystemFont(12, FontWeight::medium, FontDesign::standard)
        .drawLine(painter, frame.adjusted(13, 0, -13, 0), Qt::AlignCenter, m_text);
}

// ---------------------------------------------------------------------------
// SettingsDivider, status text

SettingsDivider::SettingsDivider(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
    DesignScale::onChange(*this, [this] { setFixedHeight(sizeHint().height()); });
}

QSize SettingsDivider::sizeHint() const { return DesignScale::toPixels(*this, { 1, 1 }); }

// Draws along the bottom design unit of the widget, so the line stays one unit thick even if the
// widget is higher.
void SettingsDivider::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const QRectF frame(QPointF(), QSizeF(size()) / DesignScale::of(*this));
    painter.fillRect(QRectF(0, frame.height() - 1, frame.width(), 1),
        withOpacity(SystemColors::color(SystemColor::separator, *this), 0.58));
}

// Wraps, so a long error makes the text higher instead of being elided. Without a parent, the
// caller's layout has to take it over.
SettingsText* makeSettingsStatusText(const QString& text, QWidget* parent)
{
    auto* status = new SettingsText(text, SystemFont(12, FontWeight::medium), true, parent);
    status->setColor(SystemColor::secondaryLabel);
    return status;
}

} // namespace vorlen
