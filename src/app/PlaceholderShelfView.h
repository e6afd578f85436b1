#pragma once

#include "store/ClipStore.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;

namespace vorlen {

class AppState;

// A plain list of clips with a search field, standing in for the shelf's
// card rail until it exists. Return or a double click chooses a clip.
class PlaceholderShelfView final : public QWidget {
    Q_OBJECT
public:
    using Choose = std::function<void(ClipItemPtr)>;

    // Shows the shelf's visible clips, following the store and the search.
    PlaceholderShelfView(AppState& appState, Choose choose, QWidget* parent = nullptr);
    // Shows a fixed list (the paste helper's newest clips).
    PlaceholderShelfView(AppState& appState, Choose choose, const ClipItemList& clips, QWidget* parent = nullptr);

    int rowCount() const;

private:
    void build();
    void reload();

    AppState& m_appState;
    Choose m_choose;
    std::optional<ClipItemList> m_fixedClips;
    ClipItemList m_shown;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
};

} // namespace vorlen
