#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

class QWidget;

namespace vorlen {

class GlobalPointerMonitor;

// The two outside-click monitors of a panel: presses in this program's own
// windows seen by an application event filter (`window` is the one pressed),
// and presses elsewhere seen by the global pointer monitor (`window` none).
// Neither swallows the press: it still reaches its target.
class PanelClickMonitors final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(QWidget* window, QPoint globalPoint)>;

    explicit PanelClickMonitors(GlobalPointerMonitor& pointer, QObject* parent = nullptr);
    ~PanelClickMonitors() override;

    // Installing twice keeps one pair of monitors, with the latest handler.
    void install(Handler handler);
    void remove();
    bool isInstalled() const { return m_installed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GlobalPointerMonitor& m_pointer;
    Handler m_handler;
    bool m_installed = false;
};

} // namespace vorlen
