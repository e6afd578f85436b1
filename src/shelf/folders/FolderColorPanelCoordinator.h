#pragma once

#include <QColor>
#include <QObject>

#include <functional>

namespace vorlen {

// Routes the shared colour panel's changes to whichever folder control opened
// it last. The handler is replaced by every opening and never cleared, so a
// handler whose editor or menu has closed must itself find nothing to change.
class FolderColorPanelCoordinator final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QColor&)>;
    // Shows the panel on a colour; the view that hosts the panel sets it.
    using Presenter = std::function<void(const QColor&)>;

    explicit FolderColorPanelCoordinator(QObject* parent = nullptr);

    void setPresenter(Presenter presenter) { m_presenter = std::move(presenter); }

    // Makes `handler` the one receiver of later changes, then shows the panel
    // on `initial` in sRGB.
    void showCustomColorPanel(const QColor& initial, Handler handler);
    // The panel's colour changed: the current handler gets it in sRGB.
    void colorPanelDidChangeColor(const QColor& color);

    bool hasHandler() const { return bool(m_colorChanged); }

private:
    Handler m_colorChanged;
    Presenter m_presenter;
};

// The colour in sRGB, or unchanged when it has no such form.
QColor srgbColor(const QColor& color);

} // namespace vorlen
