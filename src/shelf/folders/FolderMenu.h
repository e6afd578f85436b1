#pragma once

#include "model/ClipCategory.h"

#include <QRectF>
#include <QWidget>

namespace vorlen {

class FolderStripController;

// The content of a folder tab's menu popover. Clipboard History offers only
// "New Folder"; a user folder offers Rename, Delete and its colours: eight
// presets and the custom colour from the colour panel. A preset applies and
// closes the menu; the custom colour applies live and leaves it open.
class FolderMenu final : public QWidget {
    Q_OBJECT
public:
    static constexpr double historyWidth = 210;
    static constexpr double folderWidth = 238;

    FolderMenu(FolderStripController& folders, ClipCategory folder, QWidget* parent = nullptr);

    // Parts in design units.
    QRectF rowFrame(int row) const; // 0: New Folder or Rename, 1: Delete
    QRectF swatchFrame(qsizetype index) const; // the palette's size: the custom swatch
    QSizeF designSize() const;
    const ClipCategory& folder() const { return m_folder; }
    FolderStripController& folders() const { return m_folders; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool isHistory() const;
    ClipCategory current() const;
    int rowAt(QPointF point) const;

    FolderStripController& m_folders;
    ClipCategory m_folder;
    int m_hoveredRow = -1;
};

} // namespace vorlen
