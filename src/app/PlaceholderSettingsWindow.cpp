/*
 * Builds a window of its own, even when given a parent, with one centred, wrapping line of text,
 * and brings it forward on request.
 */
#include "app/PlaceholderSettingsWindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vorlen {

PlaceholderSettingsWindow::PlaceholderSettingsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(identifier());
    setWindowTitle(QStringLiteral("Vorlen Settings"));
    resize(780, 680);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(tr("Settings are not available in this version of Vorlen yet."), this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
}

void PlaceholderSettingsWindow::activate()
{
    // Showing a minimised window leaves it minimised, so it is restored before it is raised.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

} // namespace vorlen
