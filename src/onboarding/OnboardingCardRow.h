#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace vorlen {

class TamrixSwitch;

// A row of the onboarding pages: a tinted symbol, a title and a detail on
// the translucent card, and one control at its trailing end.
class OnboardingCardRow : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString symbolName;
        double symbolSize = 17;
        QColor tint;
        QString title;
        QString detail;
        // 0 for no limit.
        int detailLines = 2;
        double height = 62;
    };
    static constexpr double designWidth = 486;

    const Content& content() const { return m_content; }
    QSize sizeHint() const override;

protected:
    OnboardingCardRow(Content content, QWidget* trailing, QSizeF trailingSize, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    Content m_content;
    QWidget* m_trailing;
    QSizeF m_trailingSize;
};

// A card with a switch bound to one preference through `read` and `write`;
// the switch carries the card's words for a screen reader.
class OnboardingSettingCard final : public OnboardingCardRow {
    Q_OBJECT
public:
    OnboardingSettingCard(Content content, std::function<bool()> read, std::function<void(bool)> write,
        QWidget* parent = nullptr);

    TamrixSwitch* toggle() const { return m_switch; }

private:
    TamrixSwitch* m_switch;
};

// A row with the recorder of one named shortcut, 150 wide.
class OnboardingShortcutRow final : public OnboardingCardRow {
    Q_OBJECT
public:
    OnboardingShortcutRow(QString symbolName, QString title, QString detail, QWidget* recorder, QColor tint,
        QWidget* parent = nullptr);

    QWidget* recorder() const { return m_recorder; }
    static constexpr double designHeight = 58;
    static constexpr double recorderWidth = 150;

private:
    QWidget* m_recorder;
};

} // namespace vorlen
