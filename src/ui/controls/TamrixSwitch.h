#pragma once

#include <QAbstractButton>

#include <functional>

class QVariantAnimation;

namespace vorlen {

// The switch of the onboarding cards and the settings rows: a 46 x 26
// capsule, the accent gradient when on, with a white thumb that slides to
// the end it stands for. It keeps no value of its own: it shows what `read`
// answers (refresh() after a change elsewhere) and a click hands the flipped
// value to `write`. Screen readers hear a check box, checked or not, whose
// toggle does what a click does.
class TamrixSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    TamrixSwitch(std::function<bool()> read, std::function<void(bool)> write, QWidget* parent = nullptr);

    void refresh();
    // The words a screen reader hears for on and off ("On" and "Off"; a
    // settings row says "Enabled" and "Disabled").
    void setStateWords(QString on, QString off);
    QString stateWord() const { return isChecked() ? m_onWord : m_offWord; }
    // Whether the thumb moves (off under reduced motion).
    void setAnimated(bool animated) { m_animated = animated; }

    static constexpr double designWidth = 46;
    static constexpr double designHeight = 26;
    QSize sizeHint() const override;

    // The look for a state, for the painting and its tests.
    struct Look {
        QColor offTrack; // the plain fill when off
        QColor border;
        QColor thumb;
        QColor thumbShadow;
        double opacity;
    };
    static Look look(bool isOn, bool isEnabled, bool isDark);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    void moveThumb(bool animated);

    std::function<bool()> m_read;
    std::function<void(bool)> m_write;
    QVariantAnimation* m_thumbAnimation = nullptr;
    double m_thumbProgress = 0; // 0 at the leading end, 1 at the trailing end
    QString m_onWord = QStringLiteral("On");
    QString m_offWord = QStringLiteral("Off");
    bool m_animated = true;
};

} // namespace vorlen
