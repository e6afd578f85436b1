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

signals:
    // The panel came, went or changed its colours.
    void changed();
};

} // namespace vorlen
