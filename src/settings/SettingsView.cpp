/*
 * Builds the settings content: a scrolling sidebar of buttons beside a stack of pages, with a
 * gradient and hairline painted behind both. The controller holds the selected pane; a click
 * writes it there, and showSelectedPane() reads it back to mark the buttons, get the page, refresh
 * it and bring it to the front. currentPage() builds a page at its first use, together with the
 * refreshers that later bring its values up to date. Painting works in design units, while widget
 * sizes are pixels, so each fixed size is set again when the scale changes.
 */
#include "settings/SettingsView.h"

#include "settings/SettingsComponents.h"
#include "settings/SettingsController.h"
#include "settings/SettingsPages.h"
#include "settings/SettingsStyle.h"
#include "ui/accessibility/AccessibleAnnouncement.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/look/SystemColors.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSvgRenderer>

// The library is static: its resources are registered by hand, outside any namespace.
static void initSettingsArtworkResource() { Q_INIT_RESOURCE(SettingsArtwork); }

namespace vorlen {

namespace {

// Registers the resource before handing out its path. The renderer loads the file as it is
// constructed, so registering any later would leave it without an image.
QString artworkPath()
{
    initSettingsArtworkResource();
    return QStringLiteral(":/settings/brand.svg");
}

// The brand image at the top of the sidebar: any square artwork of ours.
class SettingsBrandArtwork final : public QWidget {
public:
    explicit SettingsBrandArtwork(QWidget* parent = nullptr)
        : QWidget(parent)
        , m_renderer(artworkPath())
    {
        // The fixed size is in pixels, so 44 design units must be converted again at each change
        // of scale.
        const auto fit = [this] { setFixedSize(DesignScale::toPixels(*this, { 44, 44 })); };
        fit();
        DesignScale::onChange(*this, fit);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        DesignPainter painter(this);
        // An image that failed to load has an empty default size; the square stands in so that the
        // arithmetic below has real proportions to work with.
        QSizeF size = m_renderer.defaultSize();
        if (size.isEmpty())
            size = QSizeF(44, 44);
        // Fits the image inside the square and centres it: artwork of 88 x 44 becomes 44 x 22 and
        // is drawn at x 0, y 11.
        size.scale(44, 44, Qt::KeepAspectRatio);
        m_renderer.render(&painter, QRectF(QPointF((44 - size.width()) / 2, (44 - size.height()) / 2), size));
    }

private:
    QSvgRenderer m_renderer;
};

// In design units; sizeHint() turns it into pixels.
constexpr double sidebarButtonHeight = 50;

} // namespace

// ---------------------------------------------------------------------------
// SettingsSidebarButton

SettingsSidebarButton::SettingsSidebarButton(SettingsPane pane, QWidget* parent)
    : QAbstractButton(parent)
    , m_isAction(false)
    , m_symbolName(settingsPaneInfo(pane).symbolName)
    , m_accentColor(settingsPaneInfo(pane).accentColor)
{
    setText(settingsPaneInfo(pane).title);
    setAccessibleName(text());
    setAccessibleDescription(settingsPaneInfo(pane).subtitle);
    // The check state mirrors the selection. A click toggles it before clicked() is emitted, so
    // clicking the selected pane unchecks its button until showSelectedPane() sets it again. An
    // action's button is left uncheckable.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    // The same radius as the selected shape in paintEvent(), so the ring follows its corners; an
    // action's button uses 14 in both places.
    FocusRing::setCornerRadius(*this, 12);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // sizeHint() depends on the scale, and the height is fixed in pixels, so it is taken again
    // when the scale changes. The width is left to the layout.
    DesignScale::onChange(*this, [this] { setFixedHeight(sizeHint().height()); });
    setFixedHeight(sizeHint().height());
}

SettingsSidebarButton::SettingsSidebarButton(const QString& title, const QString& symbolName, const QColor& accentColor,
    QWidget* parent)
    : QAbstractButton(parent)
    , m_isAction(true)
    , m_symbolName(symbolName)
    , m_accentColor(accentColor)
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setCornerRadius(*this, 14);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    DesignScale::onChange(*this, [this] { setFixedHeight(sizeHint().height()); });
    setFixedHeight(sizeHint().height());
}

// Keeps two states in step: m_isSelected, which paintEvent() reads, and the button's own check
// state. The repaint is asked for explicitly because setChecked() does nothing when a click has
// already toggled the check to the wanted value.
void SettingsSidebarButton::setSelected(bool selected)
{
    m_isSelected = selected;
    setChecked(selected);
    update();
}

QSize SettingsSidebarButton::sizeHint() const
{
    // The width is the sidebar's less its margins of 18 on either side: 214 - 36 = 178 design
    // units.
    return DesignScale::toPixels(*this, { SettingsView::sidebarWidth - 36, sidebarButtonHeight });
}

void SettingsSidebarButton::keyPressEvent(QKeyEvent* event)
{
    // Return is tried first; other keys go on to the base class, which presses the button on Space
    // and moves the focus with the arrows.
    if (clickOnReturn(*this, *event))
        return;
    QAbstractButton::keyPressEvent(event);
}

void SettingsSidebarButton::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    // The widget's size in design units: at a scale of 2, 356 x 100 pixels give 178 x 50.
    const QRectF frame(QPointF(), QSizeF(size()) / DesignScale::of(*this));
    // A stroke lies half on each side of its path, so insetting by half of the 1 unit pen keeps
    // the border within the widget.
    const QRectF shape = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    // An action has its card at all times, a pane's button just while selected; an unselected pane
    // shows no more than its badge and title.
    if (m_isAction) {
        painter.setPen(QPen(isDark(scheme) ? whiteAt(0.1) : systemColorAt(SystemColor::label, scheme, 0.065), 1));
        painter.setBrush(systemColorAt(SystemColor::label, scheme, byScheme(scheme, 0.035, 0.07)));
        painter.drawPath(settingsRoundedRect(shape, 14));
    } else if (m_isSelected) {
        painter.setPen(QPen(withOpacity(settingsBlue(), byScheme(scheme, 0.42, 0.34)), 1));
        painter.setBrush(withOpacity(settingsBlue(), byScheme(scheme, 0.13, 0.22)));
        painter.drawPath(settingsRoundedRect(shape, 12));
    }
    const double badge = 36;
    // Centred vertically: in a height of 50 the badge of 36 starts at 7. It ends at x 46, so the
    // title starts at 58 and, in a width of 178, is 110 wide, which leaves 10 free at the right.
    const QRectF badgeFrame(10, (frame.height() - badge) / 2, badge, badge);
    paintSettingsSymbolBadge(painter, badgeFrame, m_symbolName, m_isAction || m_isSelected, m_accentColor, scheme);
    const double opacity = m_isAction ? 0.92 : (m_isSelected ? 1.0 : 0.84);
    painter.setPen(systemColorAt(SystemColor::label, scheme, opacity));
    SystemFont(13, FontWeight::medium)
        .drawLine(painter, QRectF(badgeFrame.right() + 12, 0, frame.width() - badgeFrame.right() - 22, frame.height()),
            Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---------------------------------------------------------------------------
// SettingsView

SettingsView::SettingsView(SettingsController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_sidebar(new QWidget)
    , m_pages(new QStackedWidget)
    , m_welcomeButton(new SettingsSidebarButton(QStringLiteral("Welcome Setup"), QStringLiteral("sparkles"), settingsBlue()))
{
    m_pages->setObjectName(QLatin1String(pagesName));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sidebarLayout = new QVBoxLayout(m_sidebar);
    setDesignSpacing(*sidebarLayout, *m_sidebar, 18, QMarginsF(18, 18, 18, 18));
    auto* brand = new QHBoxLayout;
    setDesignSpacing(*brand, *m_sidebar, 10);
    // Widgets made here without a parent get one when their layout joins the sidebar's.
    brand->addWidget(new SettingsBrandArtwork);
    auto* brandTexts = new QVBoxLayout;
    setDesignSpacing(*brandTexts, *m_sidebar, 2);
    // Equal stretches above and below keep the name and version centred beside the artwork.
    brandTexts->addStretch(1);
    brandTexts->addWidget(new SettingsText(QStringLiteral("Vorlen"), SystemFont(15, FontWeight::bold), false));
    auto* version = new SettingsText(controller.versionText(), SystemFont(11, FontWeight::medium), false);
    version->setColor(SystemColor::secondaryLabel);
    brandTexts->addWidget(version);
    brandTexts->addStretch(1);
    brand->addLayout(brandTexts, 1);
    sidebarLayout->addLayout(brand);
    auto* paneList = new QWidget;
    paneList->setObjectName(QLatin1String(paneListName));
    auto* panes = new QVBoxLayout(paneList);
    panes->setContentsMargins(0, 0, 0, 0);
    setDesignSpacing(*panes, *m_sidebar, 7);
    for (SettingsPane pane : allSettingsPanes()) {
        auto* button = new SettingsSidebarButton(pane);
        // The pane is captured by value, since the loop variable is gone by the time of a click.
        connect(button, &QAbstractButton::clicked, this, [this, pane] {
            // Read before selectPane(), which would make the two equal and silence the
            // announcement.
            const bool switched = m_controller.selectedPane() != pane;
            m_controller.selectPane(pane);
            // Called even if the pane was already selected: that click has just unchecked the
            // button, and this checks it again.
            showSelectedPane();
            // The keyboard stays on the button, so a reader hears nothing
            // of the page that came: it is said.
            if (switched)
                AccessibleAnnouncement::announce(*this, settingsPaneInfo(pane).title + QStringLiteral(" pane"));
        });
        panes->addWidget(button);
        m_paneButtons.insert(pane, button);
    }
    sidebarLayout->addWidget(paneList);
    // Takes the spare height, which holds the welcome button at the bottom edge; in a short window
    // it shrinks to nothing.
    sidebarLayout->addStretch(1);
    connect(m_welcomeButton, &QAbstractButton::clicked, this, [this] { m_controller.startWelcomeSetup(); });
    sidebarLayout->addWidget(m_welcomeButton);
    // A window shorter than the sidebar (a small screen at a large scale)
    // scrolls it by wheel and by keyboard focus; a bar would take the narrow
    // column's width.
    auto* sidebarScroll = new QScrollArea;
    sidebarScroll->setFrameShape(QFrame::NoFrame);
    sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebarScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the sidebar grow with the area; without it the stretch above the welcome button would
    // have no height to take.
    sidebarScroll->setWidgetResizable(true);
    sidebarScroll->setWidget(m_sidebar);
    // Its buttons are the stops; the area itself would be one more, nameless,
    // with its ring mostly off the window's edge.
    sidebarScroll->setFocusPolicy(Qt::NoFocus);
    // The view's own background shows through (a scroll area fills its widget).
    sidebarScroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the filling on.
    m_sidebar->setAutoFillBackground(false);
    layout->addWidget(sidebarScroll);
    // Paints nothing itself: it keeps a column free for the hairline that paintEvent() draws at x
    // = sidebarWidth, so the pages start beyond it.
    auto* separator = new QWidget;
    separator->setFixedWidth(1);
    layout->addWidget(separator);
    layout->addWidget(m_pages, 1);
    // Both widths are fixed in pixels and must change together, or the column would part from the
    // painted line. The zero heights are placeholders; just the widths are used.
    const auto fit = [this, separator, sidebarScroll] {
        sidebarScroll->setFixedWidth(DesignScale::toPixels(*this, { sidebarWidth, 0 }).width());
        separator->setFixedWidth(DesignScale::toPixels(*this, { 1, 0 }).width());
    };
    fit();
    DesignScale::onChange(*this, fit);

    // A pane's change shows on its page while that page is the one shown;
    // a page shown later reads everything then.
    for (SettingsPane pane : allSettingsPanes())
        connect(&m_controller.pane(pane), &SettingsPaneController::changed, this, [this, pane] {
            if (m_controller.selectedPane() == pane)
                refreshCurrentPage();
        });
    connect(&m_controller, &SettingsController::selectedPaneChanged, this, &SettingsView::showSelectedPane);
    // The controller already has a selected pane, so the first page is built and shown here
    // without waiting for a signal.
    showSelectedPane();
}

SettingsView::~SettingsView() = default;

// Looks the page up by pane and builds it if there is none. It does not bring the page to the
// front; showSelectedPane() does that.
SettingsPage* SettingsView::currentPage()
{
    const SettingsPane pane = m_controller.selectedPane();
    if (SettingsPage* page = m_pageByPane.value(pane))
        return page;
    // Creates the pane's empty list for the page's maker to fill. Nothing may add another pane to
    // the hash while this reference is in use, since a growing QHash can move its values.
    SettingsRefreshers& refreshers = m_refreshers[pane];
    SettingsPage* page = nullptr;
    // Without a default case, a compiler that checks switches can point out a pane that has no
    // page. The paste pane is served by the access controller.
    switch (pane) {
    case SettingsPane::general: page = makeGeneralPage(m_controller.general(), refreshers); break;
    case SettingsPane::aiActions: page = makeAIActionsPage(m_controller.aiActions(), refreshers); break;
    case SettingsPane::paste: page = makeAccessPage(m_controller.access(), refreshers); break;
    case SettingsPane::clipsData: page = makeClipsDataPage(m_controller.clipsData(), refreshers); break;
    case SettingsPane::sync: page = makeSyncPage(m_controller.sync(), refreshers); break;
    case SettingsPane::privacy: page = makePrivacyPage(m_controller.privacy(), refreshers); break;
    }
    m_pageByPane.insert(pane, page);
    // The stack becomes the page's parent and so deletes it. A page added after the first stays
    // hidden until it is made current.
    m_pages->addWidget(page);
    // A page made after the window got its scale and scheme measures itself now.
    DesignScale::set(*window(), DesignScale::of(*this));
    return page;
}

// Brings the whole view in line with the controller, so it can be called repeatedly, by a click
// and by the signal alike.
void SettingsView::showSelectedPane()
{
    const SettingsPane selected = m_controller.selectedPane();
    // Goes through all the buttons, so the previous one is cleared in the same pass.
    for (auto it = m_paneButtons.cbegin(); it != m_paneButtons.cend(); ++it)
        it.value()->setSelected(it.key() == selected);
    // Must come before the refreshers run, because building the page is what fills their list.
    SettingsPage* page = currentPage();
    // A kept page ignored its pane's changes while another was selected; it catches up here,
    // before it is shown, so old values do not flash up.
    for (const auto& refresh : m_refreshers[selected])
        refresh();
    m_pages->setCurrentWidget(page);
}

void SettingsView::refreshCurrentPage()
{
    // A lookup that adds no entry: if the selected pane has no page yet, there is nothing to
    // refresh, and the page reads its values when it is shown.
    const auto found = m_refreshers.constFind(m_controller.selectedPane());
    if (found == m_refreshers.constEnd())
        return;
    for (const auto& refresh : *found)
        refresh();
}

// Works through opacity and not hide(), so the sidebar keeps its place in the layout while it is
// unseen. Hiding is immediate; showing fades.
void SettingsView::setSidebarVisible(bool visible)
{
    if (m_isSidebarVisible == visible)
        return;
    m_isSidebarVisible = visible;
    // An effect left by an earlier hide is used again, so the fade starts from the opacity it
    // holds.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_sidebar->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_sidebar);
        m_sidebar->setGraphicsEffect(effect);
    }
    if (!visible) {
        effect->setOpacity(0);
        return;
    }
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(220);
    // After a hide this is 0, so the fade runs from clear to opaque in 220 milliseconds.
    fade->setStartValue(effect->opacity());
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // Opaque again, the sidebar draws without the effect's offscreen pass.
    connect(fade, &QPropertyAnimation::finished, m_sidebar, [sidebar = m_sidebar] { sidebar->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsView::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const QRectF frame(QPointF(), QSizeF(size()) / DesignScale::of(*this));
    // Runs from corner to corner, with the control colour halfway and the window colour at both
    // ends.
    QLinearGradient background(frame.topLeft(), frame.bottomRight());
    background.setColorAt(0, SystemColors::color(SystemColor::windowBackground, scheme));
    background.setColorAt(0.5, SystemColors::color(SystemColor::controlBackground, scheme));
    background.setColorAt(1, SystemColors::color(SystemColor::windowBackground, scheme));
    painter.fillRect(frame, background);
    // Falls in the column the separator keeps free. It belongs to the view's background, since
    // child widgets are drawn over it.
    painter.fillRect(QRectF(sidebarWidth, 0, 1, frame.height()),
        systemColorAt(SystemColor::label, scheme, byScheme(scheme, 0.08, 0.12)));
}

} // namespace vorlen
