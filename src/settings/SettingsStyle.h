#pragma once

#include "ui/controls/ButtonKeys.h"
#include "ui/look/ColorScheme.h"

#include <QColor>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <optional>

class QAbstractButton;
class QBoxLayout;
class QKeyEvent;
class QPainter;
class QWidget;

namespace vorlen {

// The three colours the whole settings window draws its accents with.
QColor settingsBlue();
QColor settingsViolet();
QColor settingsLavender();
// The hairline around cards, pills and badges.
QColor settingsBorderColor(ColorScheme scheme);
// A colour that is `light` in the light scheme and `dark` otherwise, at opacity.
inline double byScheme(ColorScheme scheme, double light, double dark) { return isDark(scheme) ? dark : light; }

QPainterPath settingsRoundedRect(const QRectF& rect, double radius);
QPainterPath settingsCapsule(const QRectF& rect);
// Fills `shape` with the thin material and strokes it with `stroke` (1 pt).
void paintMaterialShape(QPainter& painter, const QPainterPath& shape, const QWidget& widget, const QColor& stroke);

// The rounded-square badge with a symbol that sections, info rows and the
// sidebar show. Without an accent an inactive symbol takes the violet to
// lavender gradient, an active one white.
void paintSettingsSymbolBadge(QPainter& painter, const QRectF& frame, const QString& symbolName, bool isActive,
    const std::optional<QColor>& accentColor, ColorScheme scheme);
// The badge of the AI features: a faint square and a four-colour symbol.
void paintIntelligenceSymbolBadge(QPainter& painter, const QRectF& frame, ColorScheme scheme);

// A box layout whose spacing and margins are design units: set now and again
// at every new design scale of `owner`'s window.
void setDesignSpacing(QBoxLayout& layout, QWidget& owner, double spacing, QMarginsF margins = {});

} // namespace vorlen
