/*
 * Builds a small welcome window on the first show and keeps it for later ones. Each show centres
 * it again on a screen and brings it to the front, while its one button calls the host passed to
 * the show that built it. Closing only hides the window, so the same widgets come back next time.
 */
#include "onboarding/PlaceholderOnboardingWindowController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace vorlen {

PlaceholderOnboardingWindowController::~PlaceholderOnboardingWindowController()
{
    // The window has no parent to delete it, so this must; if it was never made, the pointer is
    // null and the delete does nothing.
    delete m_window.data();
}

QString PlaceholderOnboardingWindowController::finishButtonTitle()
{
    return QStringLiteral("Start Using Vorlen");
}

void PlaceholderOnboardingWindowController::show(OnboardingHosting& appState)
{
    if (!m_window) {
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("com.kelmora.Vorlen.onboarding"));
        window->setWindowTitle(QStringLiteral("Welcome to Vorlen"));
        window->setFixedSize(520, 300);
        auto* layout = new QVBoxLayout(window);
        auto* title = new QLabel(QStringLiteral("<h2>Welcome to Vorlen</h2>"), window);
        auto* text = new QLabel(QStringLiteral("Vorlen keeps everything you copy, so you can find it again and paste it "
                                               "into any application. Your clips stay on this computer, encrypted."),
            window);
        text->setWordWrap(true);
        auto* finish = new QPushButton(finishButtonTitle(), window);
        finish->setObjectName(QStringLiteral("finishOnboarding"));
        finish->setDefault(true);
        layout->addWidget(title);
        layout->addWidget(text, 1);
        layout->addWidget(finish, 0, Qt::AlignRight);
        // The host outlives every window: it is made once at start-up.
        QObject::connect(finish, &QPushButton::clicked, window, [&appState] { appState.completeOnboarding(); });
        m_window = window;
    }
    // Place it on the screen under the pointer, centred.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The frame is measured on each show, since window decorations may be unknown before the
        // first. With 1920 x 1040 available at the origin, an undecorated 520 x 300 window lands
        // at (700, 370).
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void PlaceholderOnboardingWindowController::close()
{
    if (m_window)
        m_window->close();
}

} // namespace vorlen
