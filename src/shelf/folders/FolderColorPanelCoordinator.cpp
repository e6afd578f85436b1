/*
 * Keeps one colour handler and passes it the colours the panel reports, converted by srgbColor;
 * opening the panel replaces that handler.
 */
#include "shelf/folders/FolderColorPanelCoordinator.h"

namespace vorlen {

QColor srgbColor(const QColor& color)
{
    if (!color.isValid())
        return color;
    const QColor rgb = color.toRgb();
    return rgb.isValid() ? rgb : color;
}

FolderColorPanelCoordinator::FolderColorPanelCoordinator(QObject* parent)
    : QObject(parent)
{
}

void FolderColorPanelCoordinator::showCustomColorPanel(const QColor& initial, Handler handler)
{
    // Stored before the presenter runs, so a colour reported while the panel opens already reaches
    // the new handler.
    m_colorChanged = std::move(handler);
    if (m_presenter)
        m_presenter(srgbColor(initial));
}

void FolderColorPanelCoordinator::colorPanelDidChangeColor(const QColor& color)
{
    if (!m_colorChanged)
        return;
    // A copy: the handler may open the panel again and replace itself.
    const Handler handler = m_colorChanged;
    handler(srgbColor(color));
}

} // namespace vorlen
