#include "panels/PasteHelperPanelController.h"

#include "panels/PanelWindows.h"
#include "platform/ActiveWindowTracker.h"
#include "platform/FloatingPanels.h"
#include "platform/GlobalPointerMonitor.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

namespace vorlen {

PasteHelperPanelController::PasteHelperPanelController(ActiveWindowTracker& windows, GlobalPointerMonitor& pointer,
    FloatingPanels& floating, QObject* parent)
    : QObject(parent)
    , m_windows(windows)
    , m_floating(floating)
    , m_clickMonitors(pointer)
{
    connect(&m_floating, &FloatingPanels::ownKeyPressed, this, [this](QWidget* panel, QKeyCombination key, bool autoRepeat) {
        if (panel && panel == m_panel)
            deliverKey(key, autoRepeat);
    });
    connect(&m_floating, &FloatingPanels::keyboardLeft, this, [this](QWidget* panel) {
        if (panel && panel == m_panel)
            hide();
    });
}

QList<QKeyCombination> PasteHelperPanelController::helperKeys()
{
    // The keypad's arrows are a screen reader's review keys and stay with
    // the focused program, whose toolkit hands them to the reader; keypad
    // Enter is the popover's, offered to a reader first all the same.
    return { QKeyCombination(Qt::Key_Up), QKeyCombination(Qt::Key_Down), QKeyCombination(Qt::Key_Return),
        QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter) };
}

bool PasteHelperPanelController::holdsItsKeys() const { return isVisible() && m_floating.holdsKeyboard(*m_panel); }

void PasteHelperPanelController::deliverKey(QKeyCombination key, bool autoRepeat)
{
    if (!isVisible() || !m_rootView)
        return;
    // The popover reads the key as it would read one from its own window.
    QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers(), QString(), autoRepeat);
    QCoreApplication::sendEvent(m_rootView, &press);
}

PasteHelperPanelController::~PasteHelperPanelController()
{
    delete m_panel.data();
}

bool PasteHelperPanelController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void PasteHelperPanelController::releaseRootView()
{
    hide();
    delete m_rootView.data();
}

PasteHelperPanelLayout PasteHelperPanelController::layout(QPointF anchor, QSizeF size)
{
    QList<PlacementScreen> screens;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (QScreen* screen : all)
        screens.append({ screen->geometry(), screen->availableGeometry() });
    std::optional<int> primary;
    if (const qsizetype index = all.indexOf(QGuiApplication::primaryScreen()); index >= 0)
        primary = int(index);
    return pasteHelperLayout(anchor, size, screens, primary);
}

void PasteHelperPanelController::makePanel()
{
    // Bypassing the window manager keeps the panel from ever becoming the
    // active window; its own keys are taken for it instead.
    auto* panel = new QWidget(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    panel->setObjectName(QStringLiteral("com.kelmora.Vorlen.pasteHelper"));
    panel->setWindowTitle(QStringLiteral("Vorlen Paste Helper"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    if (m_windows.hasCompositor())
        panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->resize(340, 260);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // The placement sets the panel's size, never the popover it held before.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_panel = panel;
}

void PasteHelperPanelController::prepare(const ClipItemList& clips, PasteHelperViewMaking& appState)
{
    if (!m_panel)
        makePanel();
    m_panel->winId();
    if (isVisible())
        return;
    // A child of the hidden panel that no layout holds: it is never shown,
    // and it paints as a showing's view would, at the panel's pixel ratio.
    std::unique_ptr<QWidget> view(appState.makePasteHelperView(layout(QPointF(), firstPassSize).layout, clips, m_panel));
    const QSize size = view->sizeHint().expandedTo(view->minimumSize()).expandedTo(QSize(1, 1));
    view->resize(size);
    const double ratio = m_panel->devicePixelRatioF();
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
}

void PasteHelperPanelController::replaceRootView(QWidget* view)
{
    if (m_rootView) {
        m_rootView->hide();
        m_panel->layout()->removeWidget(m_rootView);
        m_rootView->deleteLater();
    }
    m_rootView = view;
    m_panel->layout()->addWidget(view);
}

void PasteHelperPanelController::show(const ClipItemList& clips, PasteHelperViewMaking& appState, QPointF anchor)
{
    if (!m_panel)
        makePanel();
    anchor = m_floating
                 .beginShowing(*m_panel,
                     { .keyboard = FloatingPanels::Keyboard::withoutActivation, .ownKeys = helperKeys(), .anchor = anchor })
                 .anchor;
    // Two passes: the popover's placement decides its look, and its measured
    // size decides the placement.
    const PasteHelperPanelLayout first = layout(anchor, firstPassSize);
    replaceRootView(appState.makePasteHelperView(first.layout, clips, m_panel));
    // A view without a size of its own is measured by its minimum.
    const QSize fitting = m_rootView->sizeHint().expandedTo(m_rootView->minimumSize());
    const PasteHelperPanelLayout final = layout(anchor,
        QSizeF(std::max<double>(fitting.width(), minimumSize.width()), std::max<double>(fitting.height(), minimumSize.height())));
    m_panel->setGeometry(final.frame.toRect());
    if (final.layout.placement != first.layout.placement)
        replaceRootView(appState.makePasteHelperView(final.layout, clips, m_panel));
    if (!m_windows.hasCompositor()) {
        // Without a compositor the rounded corners are cut out of the window.
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), final.frame.size()), 16, 16);
        m_panel->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    }
    m_panel->show();
    m_panel->raise();
    m_rootView->setFocus(Qt::OtherFocusReason);
    m_floating.panelShown(*m_panel);
    installEventMonitors();
}

void PasteHelperPanelController::hide()
{
    if (!m_panel)
        return;
    removeEventMonitors();
    m_panel->hide();
    // Before the paste that may follow, and after the panel has told a
    // reader that it went: giving the keys back tells it the program with
    // the keyboard has it again.
    m_floating.endShowing(*m_panel);
}

void PasteHelperPanelController::installEventMonitors()
{
    removeEventMonitors();
    if (m_panel)
        m_clickMonitors.install([this](QWidget*, QPoint point) { handleMouseDown(point); });
}

void PasteHelperPanelController::removeEventMonitors()
{
    m_clickMonitors.remove();
}

void PasteHelperPanelController::handleMouseDown(QPoint globalPoint)
{
    if (!m_panel || m_panel->frameGeometry().contains(globalPoint))
        return;
    hide();
}

} // namespace vorlen
