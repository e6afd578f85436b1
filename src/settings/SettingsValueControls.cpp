/*
 * Builds the controls with which the settings pages show and change a value, plus their capsule
 * buttons. The segmented control, the size limit menu and the step slider do not own their value:
 * they read it through one callback, write it through another and then refresh themselves from the
 * first. A value changed elsewhere therefore needs a call to refresh before the control is sure to
 * show it. Sizes and painting are in design units, converted with the window's design scale, and
 * each widget registers for scale changes to adapt its size. Hints and paint code share the same
 * insets, so the two have to be changed together.
 */
#include "settings/SettingsValueControls.h"

#include "capture/ByteCountFormatter.h"
#include "model/UserPreferences.h"
#include "settings/SettingsComponents.h"
#include "settings/SettingsStyle.h"
#include "ui/look/BlurEffects.h"
#include "ui/controls/StopSlider.h"
#include "ui/look/DesignScale.h"
#include "ui/controls/FocusRing.h"
#include "ui/controls/PopoverHost.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>

namespace vorlen {

// ---------------------------------------------------------------------------
// Segmented controls

SettingsOptionPill::SettingsOptionPill(const QString& label, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setCornerRadius(*this, 10);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is fixed in pixels, so it has to be computed anew whenever the scale changes. The
    // width is left to the layout, which stretches the pills.
    DesignScale::onChange(*this, [this] { setFixedHeight(sizeHint().height()); });
    setFixedHeight(sizeHint().height());
}

QSize SettingsOptionPill::sizeHint() const { return DesignScale::toPixels(*this, { 60, 30 }); }

void SettingsOptionPill::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    // The widget's size is in pixels and is divided by the scale to get design units: at scale 1.5
    // a pill 45 pixels high gives a frame 30 high.
    const QRectF frame(QPointF(), QSizeF(size()) / DesignScale::of(*this));
    if (isDown()) {
        // Moving the origin to the centre makes the pressed pill shrink evenly. Scaling alone
        // would pull it towards the top left corner.
        painter.translate(frame.center());
        painter.scale(0.96, 0.96);
        painter.translate(-frame.center());
    }
    // A stroke of width 1 lies half on each side of its path, so the path is drawn in by 0.5 to
    // keep the outer half from being cut off at the widget's edge.
    const QPainterPath shape = settingsRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 10);
    if (isChecked()) {
        painter.setPen(QPen(withOpacity(settingsBlue(), byScheme(scheme, 0.42, 0.34)), 1));
        painter.setBrush(withOpacity(settingsBlue(), byScheme(scheme, 0.13, 0.22)));
        painter.drawPath(shape);
    } else {
        paintMaterialShape(painter, shape, *this, settingsBorderColor(scheme));
    }
    painter.setPen(systemColorAt(SystemColor::label, scheme, isChecked() ? 1.0 : 0.8));
    SystemFont(12, FontWeight::medium).drawLine(painter, frame, Qt::AlignCenter, text());
}

SettingsSegmentedControl::SettingsSegmentedControl(const QString& accessibleName, const QList<SettingsOption>& options,
    std::function<int()> selectedIndex, std::function<void(int)> select, QWidget* parent)
    : QWidget(parent)
    , m_selectedIndex(std::move(selectedIndex))
{
    setAccessibleName(accessibleName);
    auto* layout = new QHBoxLayout(this);
    // With three pills the two gaps take 12 of the 214 units, and the equal stretch factors share
    // out the other 202, about 67 for each pill.
    setDesignSpacing(*layout, *this, 6);
    for (int i = 0; i < options.size(); ++i) {
        auto* pill = new SettingsOptionPill(options[i].label);
        pill->setAccessibleName(options[i].accessibleLabel);
        // A pill pressed while selected stays selected: the value decides, not the button.
        connect(pill, &QAbstractButton::clicked, this, [this, i, select] {
            // The write has to come first, because refresh asks m_selectedIndex for the value that
            // decides which pill is checked.
            select(i);
            refresh();
        });
        // Key presses go to the focused pill, not to this parent. The filter sees them before the
        // pill does, and so before QAbstractButton applies its own arrow key handling.
        pill->installEventFilter(this);
        layout->addWidget(pill, 1);
        m_pills.append(pill);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const auto fit = [this] { setFixedSize(sizeHint()); };
    fit();
    DesignScale::onChange(*this, fit);
    refresh();
}

QSize SettingsSegmentedControl::sizeHint() const { return DesignScale::toPixels(*this, { 214, 30 }); }

void SettingsSegmentedControl::refresh()
{
    // An index outside the list, such as -1 for a value that is not among the cases, leaves all
    // pills unchecked. The first pill then becomes the Tab stop, so the group can still be reached
    // by keyboard.
    const int selected = m_selectedIndex();
    // One stop for Tab, the chosen option, as a group of radio buttons has:
    // the arrows move between the options.
    const int stop = selected >= 0 && selected < m_pills.size() ? selected : 0;
    for (int i = 0; i < m_pills.size(); ++i) {
        // setChecked emits toggled but not clicked, so refreshing never runs the click handler and
        // writes nothing back.
        m_pills[i]->setChecked(i == selected);
        m_pills[i]->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

// Turns an arrow key into a step of -1 or 1 and clicks the pill it leads to. The pill count is
// added before the remainder is taken because C++ keeps a negative sign: Left from the first of
// three pills gives (0 - 1 + 3) % 3 = 2, the last one. Other keys return false and reach the pill
// as usual.
bool SettingsSegmentedControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys can arrive with the keypad modifier set, so that one is let through. Combinations
    // with Shift, Ctrl, Alt or Meta are left to others.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    // A right-to-left layout puts the first pill on the right, so Left has to raise the index
    // there for the focus to move the way the key points. Up and Down follow the list order in
    // both directions.
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    int step = 0;
    switch (key->key()) {
    case Qt::Key_Up:
        step = -1;
        break;
    case Qt::Key_Down:
        step = 1;
        break;
    case Qt::Key_Left:
        step = rightToLeft ? 1 : -1;
        break;
    case Qt::Key_Right:
        step = rightToLeft ? -1 : 1;
        break;
    default:
        return false;
    }
    const qsizetype from = m_pills.indexOf(static_cast<SettingsOptionPill*>(watched));
    if (from < 0 || m_pills.isEmpty())
        return false;
    // Past either end the arrows come round to the other, and the option
    // they reach is chosen, as in any group of radio buttons.
    SettingsOptionPill* next = m_pills[(from + step + m_pills.size()) % m_pills.size()];
    next->setFocus(Qt::TabFocusReason);
    // A click, unlike setChecked, takes the same route as the mouse: the value is written, and
    // refresh then makes this pill the Tab stop.
    next->click();
    return true;
}

namespace {

// Translates between an enum value and its position in `cases`. The options must therefore be
// listed in the same order as the cases and be equally many: pressing pill 1 writes cases.at(1),
// whatever its label says. A stored value missing from the cases reads as -1, which checks no
// pill.
template<typename Enum>
SettingsSegmentedControl* makeEnumControl(const QString& name, const QList<SettingsOption>& options,
    const QList<Enum>& cases, SettingsBinding<Enum> binding)
{
    return new SettingsSegmentedControl(
        name, options, [cases, read = std::move(binding.read)] { return int(cases.indexOf(read())); },
        [cases, write = std::move(binding.write)](int index) { write(cases.at(index)); });
}

} // namespace

// The labels are matched to allAppThemes() by position alone, so a change in the order there has
// to be repeated here.
SettingsSegmentedControl* makeThemeSegmentedControl(UserPreferences& preferences)
{
    return makeEnumControl<AppTheme>(QStringLiteral("Theme"),
        { { QStringLiteral("System"), QStringLiteral("System") }, { QStringLiteral("Light"), QStringLiteral("Light") },
            { QStringLiteral("Dark"), QStringLiteral("Dark") } },
        allAppThemes(), bindPreference(preferences, &UserPreferences::appTheme, &UserPreferences::setAppTheme));
}

SettingsSegmentedControl* makeShelfAnimationSegmentedControl(UserPreferences& preferences)
{
    return makeEnumControl<ShelfAnimationStyle>(QStringLiteral("Shelf animation"),
        { { QStringLiteral("Instant"), QStringLiteral("Instant") }, { QStringLiteral("Slide"), QStringLiteral("Slide") },
            { QStringLiteral("Fade"), QStringLiteral("Fade") } },
        allShelfAnimationStyles(),
        bindPreference(preferences, &UserPreferences::shelfAnimationStyle, &UserPreferences::setShelfAnimationStyle));
}

// Wraps the plain binding in a write function that filters repeats. The segmented control calls
// its write function on every press, even on the pill already chosen, so the comparison has to be
// made here.
SettingsSegmentedControl* makeShelfSizeSegmentedControl(UserPreferences& preferences, std::function<void()> onSizeChange)
{
    // Kept in a variable because its read function is needed twice: for the control itself and for
    // the comparison inside the new write function.
    const SettingsBinding<ShelfSize> stored = bindPreference(preferences, &UserPreferences::shelfSize, &UserPreferences::setShelfSize);
    return makeEnumControl<ShelfSize>(QStringLiteral("Shelf size"),
        { { QStringLiteral("S"), QStringLiteral("Shelf size S") }, { QStringLiteral("M"), QStringLiteral("Shelf size M") },
            { QStringLiteral("L"), QStringLiteral("Shelf size L") } },
        allShelfSizes(), { stored.read, [read = stored.read, write = stored.write, onSizeChange](ShelfSize size) {
            if (size == read())
                return;
            // The size is stored before the callback runs, so a callback that reads the preference
            // finds the new size.
            write(size);
            if (onSizeChange)
                onSizeChange();
        } });
}

SettingsSegmentedControl* makeAIResponseDetailSegmentedControl(UserPreferences& preferences)
{
    return makeEnumControl<AIResponseDetail>(QStringLiteral("AI response detail"),
        { { QStringLiteral("Fast"), QStringLiteral("Fast") }, { QStringLiteral("Auto"), QStringLiteral("Auto") },
            { QStringLiteral("Deep"), QStringLiteral("Deep") } },
        allAIResponseDetails(),
        bindPreference(preferences, &UserPreferences::aiResponseDetail, &UserPreferences::setAiResponseDetail));
}

// ---------------------------------------------------------------------------
// SettingsButton

SettingsButton::SettingsButton(const QString& title, const QString& symbolName, Style style, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbolName(symbolName)
    , m_style(style)
{
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setCapsule(*this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With a fixed size policy the layout takes the width from sizeHint, and updateGeometry makes
    // it ask again. The hint changes with the scale although the text does not.
    DesignScale::onChange(*this, [this] { updateGeometry(); });
}

void SettingsButton::setTitle(const QString& title)
{
    // An unchanged title returns early, so repeated calls cost no new layout and no repaint.
    if (text() == title)
        return;
    setText(title);
    setAccessibleName(title);
    updateGeometry();
    update();
}

// Shows only on a primary button, since paintEvent reads the flag for no other style. The size
// does not depend on it, so a repaint is enough.
void SettingsButton::setProminent(bool prominent)
{
    m_isProminent = prominent;
    update();
}

// Adds up the widths that paintEvent lays out: inset, optional symbol with a gap of 5, text,
// inset. A primary button without a symbol whose text is 60 wide comes to 60 + 2 * 13 = 86. The
// text width is rounded up so that a fraction does not cut off the last letter.
QSize SettingsButton::sizeHint() const
{
    const SystemFont font(12, FontWeight::medium);
    double width = std::ceil(font.width(text())) + 2 * horizontalInset();
    if (!m_symbolName.isEmpty())
        width += SymbolIcons::glyphSide(12) + 5;
    return DesignScale::toPixels(*this, { width, 32 });
}

void SettingsButton::keyPressEvent(QKeyEvent* event)
{
    // QAbstractButton itself clicks on Space; Return is tried first here, and keys that
    // clickOnReturn does not take go on to the base class.
    if (clickOnReturn(*this, *event))
        return;
    QAbstractButton::keyPressEvent(event);
}

void SettingsButton::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const QRectF frame(QPointF(), QSizeF(size()) / DesignScale::of(*this));
    if (isDown()) {
        painter.translate(frame.center());
        painter.scale(0.97, 0.97);
        painter.translate(-frame.center());
    }
    const QPainterPath capsule = settingsCapsule(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    QColor foreground = SystemColors::color(SystemColor::label, scheme);
    // A primary button that is not prominent fails this test and ends in the last branch, where it
    // looks like a secondary one.
    if (m_style == Style::primary && m_isProminent) {
        // The gradient rises from the lower left to the upper right. On a frame of 100 by 32 it
        // runs from (15, 24) to (85, 8), and the end colours fill what lies beyond those points.
        QLinearGradient gradient(frame.left() + 0.15 * frame.width(), frame.top() + 0.75 * frame.height(),
            frame.left() + 0.85 * frame.width(), frame.top() + 0.25 * frame.height());
        gradient.setColorAt(0, settingsViolet());
        gradient.setColorAt(1, settingsLavender());
        painter.setPen(QPen(withOpacity(settingsBlue(), byScheme(scheme, 0.42, 0.34)), 1));
        painter.setBrush(gradient);
        painter.drawPath(capsule);
        foreground = Qt::white;
    } else if (m_style == Style::destructive) {
        const QColor red = SystemColors::color(SystemColor::red, scheme);
        paintMaterialShape(painter, capsule, *this, withOpacity(red, 0.24));
        foreground = red;
    } else {
        paintMaterialShape(painter, capsule, *this, settingsBorderColor(scheme));
    }
    const SystemFont font(12, FontWeight::medium);
    double x = horizontalInset();
    if (!m_symbolName.isEmpty()) {
        const double glyph = SymbolIcons::glyphSide(12);
        SymbolIcons::paint(painter, QRectF(x, (frame.height() - glyph) / 2, glyph, glyph), m_symbolName, 12, foreground);
        x += glyph + 5;
    }
    painter.setPen(foreground);
    // The extra unit gives the text some slack: a primary button 86 wide has 86 - 13 - 13 + 1 = 61
    // for a text of 60.
    font.drawLine(painter, QRectF(x, 0, frame.width() - x - horizontalInset() + 1, frame.height()),
        Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---------------------------------------------------------------------------
// PayloadLimitMenu

PayloadLimitRow::PayloadLimitRow(const QString& label, bool checked, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(label);
    setCheckable(true);
    setChecked(checked);
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setCornerRadius(*this, 8);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(DesignScale::toPixels(*this, { 138, 30 }));
    DesignScale::onChange(*this, [this] { setFixedSize(DesignScale::toPixels(*this, { 138, 30 })); });
}

void PayloadLimitRow::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const QRectF frame(0, 0, 138, 30);
    // Pointer and keyboard share one highlight, so a hovered row and the focused row can be lit at
    // the same time.
    if (underMouse() || hasFocus())
        painter.fillPath(settingsRoundedRect(frame, 8), withOpacity(settingsBlue(), 0.12));
    painter.setPen(SystemColors::color(SystemColor::label, *this));
    // The 30 units kept free on the right hold the checkmark. They are reserved on unchecked rows
    // too, so all labels have the same room.
    SystemFont(12, FontWeight::medium).drawLine(painter, frame.adjusted(10, 0, -30, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (isChecked()) {
        const double glyph = SymbolIcons::glyphSide(11);
        SymbolIcons::paint(painter, QRectF(frame.right() - 10 - glyph, (30 - glyph) / 2, glyph, glyph),
            QStringLiteral("checkmark"), 11, settingsViolet());
    }
}

// Handles the arrows and Return itself and leaves Space to the base class. The arrow keys are
// consumed even at the ends of the list, where no row follows, so they never reach the base class
// and its own focus movement.
void PayloadLimitRow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The list is one column: the arrows walk it and stop at its ends.
        if (QWidget* list = parentWidget()) {
            // Finds the neighbours through the parent, so the rows must be direct children of the
            // list and added from top to bottom. Up on the first row gives -1 and is ignored.
            const QList<PayloadLimitRow*> rows = list->findChildren<PayloadLimitRow*>(Qt::FindDirectChildrenOnly);
            const qsizetype next = rows.indexOf(this) + (event->key() == Qt::Key_Up ? -1 : 1);
            if (next >= 0 && next < rows.size())
                rows.at(next)->setFocus(Qt::TabFocusReason);
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

// The highlight depends on underMouse, so entering and leaving each ask for a repaint.
void PayloadLimitRow::enterEvent(QEnterEvent*) { update(); }

void PayloadLimitRow::leaveEvent(QEvent*) { update(); }

PayloadLimitMenu::PayloadLimitMenu(std::function<qint64()> selection, std::function<void(qint64)> setSelection,
    QList<qint64> options, QWidget* parent)
    : QAbstractButton(parent)
    , m_selection(std::move(selection))
    , m_setSelection(std::move(setSelection))
    , m_options(std::move(options))
{
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::setCapsule(*this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Large clipboard limit"));
    connect(this, &QAbstractButton::clicked, this, [this] { setExpanded(!m_isExpanded); });
    DesignScale::onChange(*this, [this] { updateGeometry(); });
    // Calls the selection function already during construction, so it must not be empty: calling
    // an empty std::function throws.
    refresh();
}

PayloadLimitMenu::~PayloadLimitMenu()
{
    // The pointer is a QPointer and reads as null once the popover has been destroyed, so a list
    // that is already gone is not touched.
    if (m_popover)
        m_popover->deleteLater();
}

QString PayloadLimitMenu::valueText() const { return formattedByteCount(m_selection()); }

void PayloadLimitMenu::refresh()
{
    // The current size is given as the description, because the accessible name stays the same for
    // every value. The pill's width follows the text, hence the new layout request below.
    setAccessibleDescription(valueText());
    updateGeometry();
    update();
}

QSize PayloadLimitMenu::sizeHint() const
{
    // The sum mirrors paintPill: 13 before the text, 8 between text and chevron, 11 after the
    // chevron. The text is measured in the font it is drawn with.
    const double text = std::ceil(SystemFont(12, FontWeight::medium, FontDesign::standard).width(valueText()));
    return DesignScale::toPixels(*this, { 13 + text + 8 + SymbolIcons::glyphSide(9.5) + 11, 32 });
}

QList<QAbstractButton*> PayloadLimitMenu::rows() const
{
    if (!m_popover || !m_popover->content())
        return {};
    return m_popover->content()->findChildren<QAbstractButton*>();
}

// Opens or closes the list and does nothing if it is already in the requested state. Opening
// builds a new popover with new rows each time, so the sizes and the checkmark match the value at
// that moment.
void PayloadLimitMenu::setExpanded(bool expanded)
{
    if (m_isExpanded == expanded)
        return;
    m_isExpanded = expanded;
    update();
    if (!expanded) {
        if (m_popover) {
            PopoverHost* popover = m_popover;
            // Cleared before dismiss, so that a closed signal sent from there no longer matches in
            // the handler below. Otherwise the same popover would be taken down twice.
            m_popover = nullptr;
            popover->dismiss();
            popover->deleteLater();
        }
        return;
    }
    // The list takes the keyboard, so its rows can be walked and Escape closes it.
    auto* popover = new PopoverHost(this, true);
    auto* list = new QWidget;
    list->setAccessibleName(accessibleName());
    auto* layout = new QVBoxLayout(list);
    setDesignSpacing(*layout, *list, 4, QMarginsF(6, 6, 6, 6));
    const qint64 current = m_selection();
    PayloadLimitRow* currentRow = nullptr;
    for (qint64 option : std::as_const(m_options)) {
        auto* row = new PayloadLimitRow(formattedByteCount(option), option == current);
        connect(row, &QAbstractButton::clicked, this, [this, option] { choose(option); });
        layout->addWidget(row);
        // The first row is taken as a fallback and replaced when the current size turns up. If the
        // current size is not offered, no row is checked and the focus starts at the top; with no
        // options at all there is no row to focus.
        if (option == current || !currentRow)
            currentRow = row;
    }
    popover->setContent(list);
    // A click elsewhere or Escape closes the list and turns the chevron back.
    connect(popover, &PopoverHost::closed, this, [this, popover] {
        if (m_popover == popover) {
            m_popover = nullptr;
            popover->deleteLater();
            // The state is reset before closeList, whose call to setExpanded(false) then returns
            // at once. Only handing back the keyboard is left to do.
            m_isExpanded = false;
            update();
            closeList();
        }
    });
    // Stored before the popover is shown, because the closed handler compares against this pointer
    // to recognise its own popover.
    m_popover = popover;
    popover->present(rect(), PopoverArrowEdge::bottom);
    if (currentRow)
        currentRow->setFocus(Qt::OtherFocusReason);
}

void PayloadLimitMenu::closeList()
{
    // Has an effect when a row was chosen; coming from the closed handler the list already counts
    // as closed.
    setExpanded(false);
    // The list had the keyboard; the pill takes it back, in its window.
    if (QWidget* own = window(); own && own->isVisible()) {
        // setFocus only picks the widget within its window. The window must be active as well for
        // key presses to arrive there.
        own->activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
}

void PayloadLimitMenu::keyPressEvent(QKeyEvent* event)
{
    // As a combo box: Return, Space or Alt+Down open the list.
    const bool opens = (event->modifiers() == Qt::NoModifier
                           && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space))
        || (event->modifiers() == Qt::AltModifier && event->key() == Qt::Key_Down);
    // Opening on the press and returning keeps the base class from seeing the key. It would
    // otherwise treat Space as a button press and click on release, which would toggle the list
    // again.
    if (opens && !m_isExpanded) {
        setExpanded(true);
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Stores the value before refreshing, because refresh reads text and width back through the
// selection function. The setter is called even when the chosen size is the current one.
void PayloadLimitMenu::choose(qint64 value)
{
    m_setSelection(value);
    closeList();
    refresh();
}

// Is static and takes everything it draws as arguments; the widget supplies the colour scheme. The
// layers go from back to front: shadow, opaque base, gradient, border, text, chevron.
void PayloadLimitMenu::paintPill(QPainter& painter, const QRectF& frame, const QString& text, bool isExpanded,
    const QWidget& widget)
{
    const ColorScheme scheme = colorSchemeOf(widget);
    const QRectF capsule = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    BlurEffects::drawRoundedShadow(painter, capsule, capsule.height() / 2, blackAt(byScheme(scheme, 0.04, 0.18)), 10,
        QPointF(0, 4));
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, systemColorAt(SystemColor::controlBackground, scheme, byScheme(scheme, 0.78, 0.42)));
    gradient.setColorAt(1, whiteAt(byScheme(scheme, 0.48, 0.06)));
    // An opaque base under the gradient keeps the shadow from showing through.
    painter.setPen(Qt::NoPen);
    painter.setBrush(SystemColors::color(SystemColor::windowBackground, scheme));
    painter.drawPath(settingsCapsule(capsule));
    painter.setBrush(gradient);
    painter.drawPath(settingsCapsule(capsule));
    QColor border = settingsBorderColor(scheme);
    if (!isDark(scheme))
        border = withOpacity(border, 0.82);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(border, 1));
    painter.drawPath(settingsCapsule(capsule));
    const double glyph = SymbolIcons::glyphSide(9.5);
    // Placed from the right edge, and the text gets what is left. In a frame 100 wide with a glyph
    // of 10 the chevron starts at 79 and the text runs from 13 to 71, which leaves the gap of 8.
    const QRectF chevron(frame.right() - 11 - glyph, frame.center().y() - glyph / 2, glyph, glyph);
    painter.setPen(SystemColors::color(SystemColor::label, scheme));
    SystemFont(12, FontWeight::medium).drawLine(painter, QRectF(13, 0, chevron.left() - 8 - 13, frame.height()),
        Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.save();
    // With the origin at the chevron's centre and the glyph drawn around it, the half turn flips
    // the symbol in place.
    painter.translate(chevron.center());
    if (isExpanded)
        painter.rotate(180);
    SymbolIcons::paint(painter, QRectF(-glyph / 2, -glyph / 2, glyph, glyph), QStringLiteral("chevron.down"), 9.5,
        SystemColors::color(SystemColor::secondaryLabel, scheme));
    painter.restore();
}

void PayloadLimitMenu::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const QRectF frame(QPointF(), QSizeF(size()) / DesignScale::of(*this));
    paintPill(painter, frame, valueText(), m_isExpanded, *this);
}

// ---------------------------------------------------------------------------
// SettingsStepSlider

SettingsStepSlider::SettingsStepSlider(const QString& accessibleName, Binding binding, QWidget* parent)
    : QWidget(parent)
    , m_binding(std::move(binding))
    , m_value(new SettingsText(QString(), SystemFont(18, FontWeight::bold), false))
    , m_word(new SettingsText(QString(), SystemFont(12, FontWeight::semibold), false))
    , m_slider(new StopSlider([this](int stop) { return m_binding.stopValue ? m_binding.stopValue(stop) : stop; },
          [this] { return m_binding.stopValue ? m_binding.stopValue(m_binding.index()) : m_binding.index(); }))
{
    // The functions index, valueText and word are called before this constructor ends and must be
    // set. stopValue may be left empty, in which case the slider reports the stop's index as its
    // value.
    setAccessibleName(accessibleName);
    auto* layout = new QVBoxLayout(this);
    setDesignSpacing(*layout, *this, 8);
    auto* line = new QHBoxLayout;
    setDesignSpacing(*line, *this, 5);
    line->addStretch(1);
    line->addWidget(m_value, 0, Qt::AlignBottom);
    m_word->setColor(SystemColor::secondaryLabel);
    line->addWidget(m_word, 0, Qt::AlignBottom);
    layout->addLayout(line);
    // Five stops give the range 0 to 4. Without stops the range is 0 to 0, and the slider cannot
    // be moved.
    m_slider->setRange(0, std::max(m_binding.stopCount - 1, 0));
    m_slider->setAccessibleName(accessibleName);
    layout->addWidget(m_slider);
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        // A position equal to the stored index is no change and is not written again.
        if (position == m_binding.index())
            return;
        // With no stops the upper bound would be -1, below the lower one, and std::clamp is
        // undefined for such bounds.
        if (m_binding.stopCount > 0)
            m_binding.moveTo(std::clamp(position, 0, m_binding.stopCount - 1));
        // Reads the binding back after the move, so the slider shows the index that was really
        // stored, even if moveTo settled on another stop.
        refresh();
    });
    const auto fit = [this] { setFixedWidth(DesignScale::toPixels(*this, { 214, 0 }).width()); };
    fit();
    DesignScale::onChange(*this, fit);
    refresh();
}

QString SettingsStepSlider::valueText() const
{
    const QString word = m_binding.word();
    // The word is optional: "50" and "items" become "50 items", while an empty word leaves "50"
    // without a trailing space.
    return word.isEmpty() ? m_binding.valueText() : m_binding.valueText() + u' ' + word;
}

void SettingsStepSlider::refresh()
{
    m_value->setText(m_binding.valueText());
    m_word->setText(m_binding.word());
    // Without the blocker, showing a value could change it. With five stops and a stored index of
    // 7, setValue stops at 4, and the handler would see a position unlike the index and write 4
    // over the stored value.
    const QSignalBlocker blocker(m_slider);
    m_slider->setValue(m_binding.index());
    setAccessibleDescription(valueText());
    m_slider->setAccessibleDescription(valueText());
}

} // namespace vorlen
