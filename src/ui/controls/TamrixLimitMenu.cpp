/*
 * Shows a count above a slider whose stops are indexes into m_options, while the owner's callbacks
 * hold the value. A slider move or press goes to choose(), which turns the index into an option,
 * writes it and calls refresh(). That reads the value back and sets the slider with its signals
 * blocked, which ends the round trip. Painting reads the owner's value too, so a count outside the
 * list appears as it is, although the slider rests on the last option.
 */
#include "ui/controls/TamrixLimitMenu.h"

#include "ui/look/DesignScale.h"
#include "ui/look/NumberFormat.h"
#include "ui/controls/StopSlider.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"


#include <cmath>

namespace vorlen {

namespace {

const SystemFont& limitValueFont()
{
    static const SystemFont font(18, FontWeight::bold, FontDesign::monospaced);
    return font;
}

const SystemFont& limitUnitFont()
{
    static const SystemFont font(12, FontWeight::semibold);
    return font;
}

constexpr double limitValueSpacing = 5;
constexpr double limitStackSpacing = 8;
constexpr double limitSliderHeight = 20;

} // namespace

const QList<int>& historyLimitOptions()
{
    static const QList<int> options { 15, 50, 100, 150, 200, 300, 500, 1000 };
    return options;
}

TamrixLimitMenu::TamrixLimitMenu(QList<int> options, bool alignsValueToTrailing, std::function<qint64()> read,
    std::function<void(qint64)> write, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_alignsValueToTrailing(alignsValueToTrailing)
    , m_read(std::move(read))
    , m_write(std::move(write))
    , m_slider(new StopSlider([this](int stop) { return double(m_options.value(stop)); },
          [this] { return double(m_read ? m_read() : 0); }, this))
{
    // Done before valueChanged is connected, so setting up writes nothing to the owner. An empty
    // list gives the range 0 to 0, where QList::value() supplies 0.
    m_slider->setRange(0, std::max<int>(int(m_options.size()) - 1, 0));
    m_slider->setAccessibleName(QStringLiteral("Clipboard History size"));
    // A press on the handle where it already is still chooses that option: a
    // count outside the list becomes the last option by touching it.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { choose(m_slider->value()); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { choose(value); });
    setFocusProxy(m_slider);
    refresh();
    DesignScale::onChange(*this, [this] {
        updateGeometry();
        relayout();
    });
}

double TamrixLimitMenu::designHeight()
{
    return limitValueFont().lineHeight() + limitStackSpacing + limitSliderHeight;
}

QSize TamrixLimitMenu::sizeHint() const { return DesignScale::toPixels(*this, { designWidth(), designHeight() }); }

int TamrixLimitMenu::position(qint64 selection, const QList<int>& options)
{
    // The search uses the count narrowed to int, so the full value is compared again: 4294967311
    // narrows to 15 and would otherwise match that option. An unlisted count such as 120 gives 7
    // with the eight history options.
    const qsizetype index = options.indexOf(int(selection));
    if (index >= 0 && options.at(index) == selection)
        return int(index);
    return std::max<int>(int(options.size()) - 1, 0);
}

std::optional<int> TamrixLimitMenu::optionAt(double position, const QList<int>& options)
{
    if (options.isEmpty())
        return std::nullopt;
    const double rounded = std::round(position); // halves away from zero
    // Clamped before the conversion, so int receives a number it can hold. With eight options, 7.5
    // rounds to 8 and is clamped to 7.
    const int index = int(std::clamp(rounded, 0.0, double(options.size() - 1)));
    return options.at(index);
}

void TamrixLimitMenu::choose(int position)
{
    const std::optional<int> option = optionAt(position, m_options);
    if (!option)
        return;
    // Written even when unchanged, as the slider asks; the owner's preference
    // stores what it is given.
    if (m_write)
        m_write(*option);
    // Reads back what the owner kept, so the slider and descriptions follow that value even if it
    // differs from the one written.
    refresh();
}

void TamrixLimitMenu::refresh()
{
    const qint64 selection = m_read ? m_read() : 0;
    {
        // Without the blocker, setValue() could reach choose() and write: merely showing a stored
        // 120 would replace it with 1000.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(position(selection, m_options));
    }
    const QString value = formattedCount(selection) + QStringLiteral(" clips");
    m_slider->setAccessibleDescription(value);
    setAccessibleDescription(value);
    update();
}

void TamrixLimitMenu::resizeEvent(QResizeEvent*) { relayout(); }

void TamrixLimitMenu::relayout()
{
    const double scale = DesignScale::of(*this);
    const double top = limitValueFont().lineHeight() + limitStackSpacing;
    // Uses the same offsets as designHeight(), so the slider ends at the widget's designed bottom.
    // toAlignedRect() rounds outwards to whole pixels.
    m_slider->setGeometry(QRectF(0, top * scale, designWidth() * scale, limitSliderHeight * scale).toAlignedRect());
}

void TamrixLimitMenu::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const qint64 selection = m_read ? m_read() : 0;
    const QString value = formattedCount(selection);
    const QString unit = QStringLiteral("clips");
    const SystemFont& valueFont = limitValueFont();
    const SystemFont& unitFont = limitUnitFont();
    const double lineWidth = valueFont.width(value) + limitValueSpacing + unitFont.width(unit);
    // Count and unit are placed as one line, measured against designWidth() like the slider, so
    // they stay aligned with it even in a wider widget.
    const double x = m_alignsValueToTrailing ? designWidth() - lineWidth : (designWidth() - lineWidth) / 2;
    // Puts the top of the digits' line at 0; the smaller unit shares this baseline.
    const double baseline = valueFont.ascent();
    painter.setPen(SystemColors::color(SystemColor::label, *this));
    valueFont.draw(painter, QPointF(x, baseline), value);
    painter.setPen(SystemColors::color(SystemColor::secondaryLabel, *this));
    unitFont.draw(painter, QPointF(x + valueFont.width(value) + limitValueSpacing, baseline), unit);
}

} // namespace vorlen
