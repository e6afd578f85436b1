#pragma once

#include "model/ClipKind.h"

#include <QRectF>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace vorlen {

class FolderStripController;

// The capsule bar that stands in the folder slot while a folder is created or
// renamed: mode icon, name field, preset swatches and the custom swatch, Save
// and Cancel. It edits the controller's draft; nothing is saved before Save.
class FolderEditorBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr double barHeight = 38;
    static constexpr double nameFieldWidth = 236;
    static constexpr double minimumNameFieldWidth = 72;

    explicit FolderEditorBar(FolderStripController& folders, QWidget* parent = nullptr);

    QLineEdit& nameField() { return *m_nameField; }
    FolderStripController& folders() const { return m_folders; }
    // The bar's parts in design units, from its leading edge. The bar is as
    // wide as it asks, or as the slot gives, down to a name field of the
    // minimum width.
    QRectF barFrame() const;
    QRectF swatchFrame(qsizetype paletteIndex) const; // the palette's size: the custom swatch
    QRectF saveButtonFrame() const;
    QRectF cancelButtonFrame() const;
    static double naturalBarWidth();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncFromDraft();
    void placeNameField();
    double nameFieldDesignWidth() const;

    FolderStripController& m_folders;
    QLineEdit* m_nameField = nullptr;
};

} // namespace vorlen
