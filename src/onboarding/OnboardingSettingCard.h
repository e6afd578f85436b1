#pragma once

#include "ui/ColorScheme.h"

#include <QColor>
#include <QWidget>

#include <functional>

namespace vorlen {

class TamrixSwitch;

// A row of the onboarding pages: a tinted symbol, a title and a detail, and
// a switch bound to one preference through `read` and `write`.
class OnboardingSettingCard final : public QWidget {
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
    OnboardingSettingCard(Content content, std::function<bool()> read, std::function<void(bool)> write,
        QWidget* parent = nullptr);

    TamrixSwitch* toggle() const { return m_switch; }
    const Content& content() const { return m_content; }
    static constexpr double designWidth = 486;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    Content m_content;
    TamrixSwitch* m_switch;
};

// The row that carries a shortcut recorder: a tinted symbol, a title and a
// detail, and the recorder of one named shortcut, 150 wide.
class OnboardingShortcutRow final : public QWidget {
    Q_OBJECT
public:
    OnboardingShortcutRow(QString symbolName, QString title, QString detail, QWidget* recorder, QColor tint,
        QWidget* parent = nullptr);

    QWidget* recorder() const { return m_recorder; }
    static constexpr double designWidth = 486;
    static constexpr double designHeight = 58;
    static constexpr double recorderWidth = 150;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QString m_symbolName;
    QString m_title;
    QString m_detail;
    QColor m_tint;
    QWidget* m_recorder;
};

} // namespace vorlen
