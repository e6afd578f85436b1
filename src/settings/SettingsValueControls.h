#pragma once

#include "ui/controls/StopSlider.h"
#include "ui/look/SystemFont.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace vorlen {

class PopoverHost;
class SettingsText;
class UserPreferences;

// One option of a segmented control: what it shows and what a screen reader says.
struct SettingsOption {
    QString label;
    QString accessibleLabel;
};

// One pill of a segmented control; checked while it is the current value.
class SettingsOptionPill final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsOptionPill(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Three pills side by side in the 214-point column, one per case of an
// enumerated preference. `select` is given the pressed option's index and
// decides whether to write (the shelf size writes only a change). Tab stops
// on the chosen pill alone; the arrows choose the one beside it.
class SettingsSegmentedControl final : public QWidget {
    Q_OBJECT
public:
    SettingsSegmentedControl(const QString& accessibleName, const QList<SettingsOption>& options,
        std::function<int()> selectedIndex, std::function<void(int)> select, QWidget* parent = nullptr);

    // Reads the bound value again.
    void refresh();
    SettingsOptionPill* option(int index) const { return m_pills.value(index); }
    int selectedIndex() const { return m_selectedIndex(); }
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<SettingsOptionPill*> m_pills;
    std::function<int()> m_selectedIndex;
};

// The four segmented controls, bound to their preferences. The shelf size
// calls `onSizeChange` once after a different size was stored.
SettingsSegmentedControl* makeThemeSegmentedControl(UserPreferences& preferences);
SettingsSegmentedControl* makeShelfAnimationSegmentedControl(UserPreferences& preferences);
SettingsSegmentedControl* makeShelfSizeSegmentedControl(UserPreferences& preferences, std::function<void()> onSizeChange);
SettingsSegmentedControl* makeAIResponseDetailSegmentedControl(UserPreferences& preferences);

// The buttons of the settings pages, as capsules: primary (violet gradient
// when prominent, else material), secondary, destructive (red).
class SettingsButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { primary, secondary, destructive };
    SettingsButton(const QString& title, const QString& symbolName, Style style, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setProminent(bool prominent);
    bool isProminent() const { return m_isProminent; }
    Style style() const { return m_style; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double horizontalInset() const { return m_style == Style::primary ? 13 : 12; }

    QString m_symbolName;
    Style m_style;
    bool m_isProminent = false;
};

// One row of the size limit's open list: a size, checked while it is the
// current one. Up and Down move between rows, Return and Space choose.
class PayloadLimitRow final : public QAbstractButton {
    Q_OBJECT
public:
    PayloadLimitRow(const QString& label, bool checked, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// The payload size limit: a pill with the current size that opens a list of
// the offered sizes below it, the current one checked. The open list holds
// the keyboard, starting at the current size; Escape closes it and gives
// the keyboard back to the pill.
class PayloadLimitMenu final : public QAbstractButton {
    Q_OBJECT
public:
    PayloadLimitMenu(std::function<qint64()> selection, std::function<void(qint64)> setSelection,
        QList<qint64> options, QWidget* parent = nullptr);
    ~PayloadLimitMenu() override;

    bool isExpanded() const { return m_isExpanded; }
    void setExpanded(bool expanded);
    // Chooses a row of the open list (what a click on it does).
    void choose(qint64 value);
    // The list's rows while it is open.
    QList<QAbstractButton*> rows() const;
    void refresh();

    QSize sizeHint() const override;
    QString valueText() const;

    // Paints the dropdown pill: text and chevron on a gradient capsule.
    static void paintPill(QPainter& painter, const QRectF& frame, const QString& text, bool isExpanded,
        const QWidget& widget);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Closes the list and hands the keyboard back to the pill.
    void closeList();

    std::function<qint64()> m_selection;
    std::function<void(qint64)> m_setSelection;
    QList<qint64> m_options;
    bool m_isExpanded = false;
    QPointer<PopoverHost> m_popover;
};

// A number with a word beside it above a slider over fixed stops, 214
// points wide: the AI creativity and the history limit.
class SettingsStepSlider final : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        int stopCount = 0;
        std::function<int()> index;
        std::function<QString()> valueText;
        std::function<QString()> word;
        // The slider moved to a stop.
        std::function<void(int)> moveTo;
        // The value a stop stands for, which a screen reader hears.
        std::function<double(int)> stopValue;
    };
    SettingsStepSlider(const QString& accessibleName, Binding binding, QWidget* parent = nullptr);

    void refresh();
    StopSlider& slider() const { return *m_slider; }
    QString valueText() const;

private:
    Binding m_binding;
    SettingsText* m_value;
    SettingsText* m_word;
    StopSlider* m_slider;
};

} // namespace vorlen
