/*
 * Puts the paste helper's view in a frameless window at the anchor point. Each show replaces the
 * previous window with a new one, while hide keeps it until the next show or the controller's
 * destruction.
 */
#include "panels/PlaceholderPasteHelperPanelController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

namespace vorlen {

PlaceholderPasteHelperPanelController::~PlaceholderPasteHelperPanelController()
{
    delete m_panel.data();
}

bool PlaceholderPasteHelperPanelController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void PlaceholderPasteHelperPanelController::show(const ClipItemList& clips, PasteHelperViewMaking& appState, QPointF anchor)
{
    delete m_panel.data();
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
    panel->setObjectName(QStringLiteral("com.kelmora.Vorlen.pasteHelper"));
    panel->setWindowTitle(QStringLiteral("Vorlen Paste Helper"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(appState.makePasteHelperView(PasteHelperPopoverLayout {}, clips, panel));
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
    QObject::connect(escape, &QShortcut::activated, panel, [this] { hide(); });
    QRect frame(0, 0, 340, 260);
    frame.moveTopLeft(anchor.toPoint());
    if (QScreen* screen = QGuiApplication::screenAt(anchor.toPoint()); screen) {
        const QRect area = screen->availableGeometry();
        // With an area from 0 to 1919, the 340 wide frame starts at 1579 at most. The max keeps
        // clamp's upper bound from falling below its lower one on a narrower screen.
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
        // Too low a frame goes above the anchor: at y 900 with the area ending at 1039, its bottom
        // becomes 899.
        if (frame.bottom() > area.bottom())
            frame.moveBottom(int(anchor.y()) - 1);
    }
    panel->setGeometry(frame);
    m_panel = panel;
    panel->show();
}

void PlaceholderPasteHelperPanelController::hide()
{
    if (m_panel)
        m_panel->hide();
}

} // namespace vorlen
