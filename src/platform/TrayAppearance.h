#pragma once

#include <QColor>
#include <QObject>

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
    // The colour of the panel around the tray icon's window (its native
    // id) as the screen shows it: the most common colour of a ring around
    // the icon within the panel that embeds it, whose own pixels (perhaps
    // not drawn yet) do not count. None when the window or the screen cannot
    // be read, or the panel shows nothing beside the icon. Most panels
    // publish no icon colour; their background says which glyph stands out
    // on them.
    virtual std::optional<QColor> backgroundColor(quintptr iconWindow) = 0;

signals:
    // The panel came, went or changed its colours.
    void changed();
};

} // namespace vorlen
