#pragma once

#include "ui/controls/StopSlider.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlen {

// The history sizes the first-run window and the settings window offer, in clips.
const QList<int>& historyLimitOptions();

// A count picker over a fixed list of options: the count in large digits
// with "clips" beside it, and a slider that steps through the options. It
// keeps no value of its own: it reads its owner's through `read` whenever it
// draws (refresh() after the value changed elsewhere) and writes through
// `write` when the user moves the slider.
class TamrixLimitMenu final : public QWidget {
    Q_OBJECT
public:
    TamrixLimitMenu(QList<int> options, bool alignsValueToTrailing, std::function<qint64()> read,
        std::function<void(qint64)> write, QWidget* parent = nullptr);

    // Re-reads the value and moves the slider to it.
    void refresh();
    StopSlider* slider() const { return m_slider; }
    double designWidth() const { return m_alignsValueToTrailing ? 214 : 168; }
    static double designHeight();

    // The slider index a count sits at: its option, else the last (0 when none).
    static int position(qint64 selection, const QList<int>& options);
    // The option for a slider position (rounded half away from zero,
    // clamped); none without options.
    static std::optional<int> optionAt(double position, const QList<int>& options);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void choose(int position);
    void relayout();

    QList<int> m_options;
    bool m_alignsValueToTrailing;
    std::function<qint64()> m_read;
    std::function<void(qint64)> m_write;
    StopSlider* m_slider = nullptr;
};

} // namespace vorlen
