#pragma once

#include <QColor>
#include <QObject>
#include <QRect>

#include <optional>

namespace vorlen {

// What the panel that holds tray icons says about how they should look.
class TrayAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayAppearance() override = default;

    // The colour the panel wants monochrome (symbolic) icons drawn in; none
    // when there is no such panel or it does not say.
    virtual std::optional<QColor> iconColor() = 0;
    // The colour of the panel around `area` (screen pixels, where a tray
    // icon sits) as the screen shows it: its most common colour. None when
    // the screen cannot be read there. Most panels publish no icon colour;
    // their background says which glyph stands out on them.
    virtual std::optional<QColor> backgroundColor(const QRect& area) = 0;

signals:
    // The panel came, went or changed its colours.
    void changed();
};

} // namespace vorlen
