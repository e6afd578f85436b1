#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace vorlen {

class PopoverHost;
class SyncDetailsView;

// The sync details in a popover below the badge, its arrow on the top edge.
// Clicking elsewhere or Escape closes it; closed() follows every closing.
class SyncDetailsPopover final : public QObject {
    Q_OBJECT
public:
    explicit SyncDetailsPopover(QWidget* badge, QObject* parent = nullptr);
    ~SyncDetailsPopover() override;

    SyncDetailsView& view() const { return *m_view; }
    // Shows it, or places the open one again after its content changed.
    void present();
    void dismiss();
    bool isPresented() const;
    QWidget* window() const;

signals:
    void closed();

private:
    QPointer<QWidget> m_badge;
    QPointer<PopoverHost> m_host;
    SyncDetailsView* m_view = nullptr;
};

} // namespace vorlen
