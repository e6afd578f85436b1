/*
 * Shows the shelf's view in a window across the bottom of the primary screen's available area. The
 * first show builds the window and later ones reuse it, replacing the view inside. Both show and
 * updateHeight place it through frame, which needs the window to exist.
 */
#include "panels/PlaceholderShelfPanelController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

namespace vorlen {

PlaceholderShelfPanelController::~PlaceholderShelfPanelController()
{
    delete m_panel.data();
}

bool PlaceholderShelfPanelController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void PlaceholderShelfPanelController::show(ShelfAnimationStyle, bool, bool, double height, ShelfViewMaking& appState)
{
    if (!m_panel) {
        auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
        panel->setObjectName(QStringLiteral("com.kelmora.Vorlen.shelf"));
        panel->setWindowTitle(QStringLiteral("Vorlen"));
        new QVBoxLayout(panel);
        panel->layout()->setContentsMargins(0, 0, 0, 0);
        // Escape dismisses the panel directly, as the real panel's own dismissals do.
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
        QObject::connect(escape, &QShortcut::activated, panel, [panel] { panel->hide(); });
        m_panel = panel;
    }
    // Every presentation starts from a fresh root view.
    delete m_rootView.data();
    m_rootView = appState.makeShelfView(m_panel);
    m_panel->layout()->addWidget(m_rootView);
    frame(height);
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void PlaceholderShelfPanelController::hide(ShelfAnimationStyle)
{
    if (isVisible())
        m_panel->hide();
}

void PlaceholderShelfPanelController::updateHeight(double height)
{
    // A height that comes while hidden is dropped, since the next show brings its own.
    if (isVisible())
        frame(height);
}

void PlaceholderShelfPanelController::frame(double height)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Rounds to the nearest pixel, so 310.5 gives 311, capped at the available height.
    const int pixels = std::min(area.height(), static_cast<int>(height + 0.5));
    // QRect's bottom is its last row, hence the 1: rows 0 to 1039 and 310 pixels give a top of
    // 730.
    m_panel->setGeometry(area.x(), area.bottom() + 1 - pixels, area.width(), pixels);
}

} // namespace vorlen
