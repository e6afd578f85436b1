/*
 * Fills a list widget from m_shown and turns an activated row back into the clip at the same
 * position. With the live constructor, typing goes to the application state, whose change signals
 * call reload; with fixed clips nothing is connected and the list is filled once. Both
 * constructors call build before reload, which needs m_list.
 */
#include "app/PlaceholderShelfView.h"

#include "app/AppState.h"
#include "model/ClipItem.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace vorlen {

PlaceholderShelfView::PlaceholderShelfView(AppState& appState, Choose choose, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_choose(std::move(choose))
{
    build();
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search clips"));
    m_search->setClearButtonEnabled(true);
    // build has just made this layout with the list in it; position 0 puts the field above the
    // list.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_search);
    // textEdited reports typing but not setText, so the update below cannot send the text back
    // again.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_appState.setSearchText(text); });
    connect(&m_appState, &AppState::searchChanged, this, [this] {
        if (m_search->text() != m_appState.searchText())
            m_search->setText(m_appState.searchText());
        reload();
    });
    connect(&m_appState, &AppState::selectedCategoryChanged, this, &PlaceholderShelfView::reload);
    connect(&m_appState.store(), &ClipStore::clipsChanged, this, &PlaceholderShelfView::reload);
    reload();
}

PlaceholderShelfView::PlaceholderShelfView(AppState& appState, Choose choose, const ClipItemList& clips, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_choose(std::move(choose))
    , m_fixedClips(clips)
{
    build();
    reload();
}

void PlaceholderShelfView::build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("clipList"));
    layout->addWidget(m_list, 1);
    auto chooseRow = [this](int row) {
        if (row >= 0 && row < m_shown.size() && m_choose)
            m_choose(m_shown.at(row));
    };
    connect(m_list, &QListWidget::itemActivated, this, [this, chooseRow](QListWidgetItem* item) { chooseRow(m_list->row(item)); });
}

void PlaceholderShelfView::reload()
{
    m_shown = m_fixedClips ? *m_fixedClips : m_appState.fetchVisibleClips();
    m_list->clear();
    // A null clip still gets an empty row: row numbers must match positions in m_shown.
    for (const ClipItemPtr& clip : m_shown)
        m_list->addItem(clip ? clip->displayTitle() : QString());
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

int PlaceholderShelfView::rowCount() const
{
    return m_list->count();
}

} // namespace vorlen
