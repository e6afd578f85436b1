#pragma once

#include "onboarding/OnboardingStep.h"
#include "ui/look/ColorScheme.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace vorlen {

// The onboarding window's painted pieces. Each draws in the painter's design
// units from its inputs and the scheme, and keeps nothing between draws
// except the blurred images the blur cache keeps.

// The window's backdrop: a soft three-colour gradient, the product mark
// large and blurred towards the lower right, and a translucent veil.
struct TamrixOnboardingBackground {
    static void paint(QPainter& painter, const QRectF& rect, ColorScheme scheme);
    // The veil over the gradient, as it shows at the window's corners.
    static QColor veil(ColorScheme scheme);
};

// The tile heading every step but the first: the step's gradient, its symbol
// in white, a glow of its tint behind.
struct OnboardingHeroIcon {
    static constexpr double side = 104;
    static void paint(QPainter& painter, QPointF topLeft, OnboardingStep step, ColorScheme scheme);
};

// The translucent rounded card under the benefits, the setting cards and the
// shortcut rows.
void paintOnboardingCard(QPainter& painter, const QRectF& rect, ColorScheme scheme, bool withShadow);
// A symbol in `tint` on a rounded square of the tint.
void paintOnboardingBadge(QPainter& painter, const QRectF& frame, const QString& symbolName, double pointSize,
    const QColor& tint, double fillOpacity, ColorScheme scheme);

// A card naming one thing the program does.
struct OnboardingBenefit {
    QString symbolName;
    QString title;
    QString detail;
    QColor tint;
    static constexpr double width = 154;
    static constexpr double height = 118;
    void paint(QPainter& painter, QPointF topLeft, ColorScheme scheme) const;
};

// The same in one line, for the AI step's three tools.
struct OnboardingCompactBenefit {
    QString symbolName;
    QString title;
    QString detail;
    QColor tint;
    static constexpr double width = 154;
    static constexpr double height = 58;
    void paint(QPainter& painter, QPointF topLeft, ColorScheme scheme) const;
};

} // namespace vorlen
