#include "testcontrol/ProgramTestAnswers.h"

#include "app/AppState.h"
#include "cards/CardInputs.h"
#include "cards/CardPainter.h"
#include "cards/ClipCardView.h"
#include "cards/ClipCardTexts.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "panels/ShelfPanelController.h"
#include "shelf/folders/FolderDeleteConfirmation.h"
#include "shelf/folders/FolderEditorBar.h"
#include "shelf/folders/FolderMenu.h"
#include "shelf/folders/FolderStrip.h"
#include "shelf/folders/FolderStripOrEditor.h"
#include "shelf/rail/RailView.h"
#include "shelf/rail/ShelfCardWiring.h"
#include "shelf/search/SearchTagSuggestion.h"
#include "shelf/search/ShelfSearchController.h"
#include "shelf/ShelfController.h"
#include "store/ClipPayloadAccess.h"
#include "store/ClipSearch.h"
#include "store/PublishedClips.h"
#include "ui/accessibility/PaintedItemsAccessible.h"
#include "ui/look/DesignScale.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>
#include <QWindow>

namespace vorlen {

namespace shelf_test_answers {

// A question about the shelf makes its run-long state, as the first showing
// does, even where the answer reads something else.
void madeShelf(const VorlenParts& s)
{
    s.state.shelf();
}

// A menu item's text as the menu draws it: "&&" is one "&", a lone "&" marks
// the mnemonic and is not drawn.
QString shelfTestShownMenuText(const QString& text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        shown.append(text.at(i));
    }
    return shown;
}

QString shelfTestClipTexts(ClipPayloadAccess& payloads, const ClipItemList& clips)
{
    QStringList texts;
    for (const ClipItemPtr& clip : clips)
        texts.append(payloads.plainText(*clip));
    return texts.join(u'|');
}

// A part of the folder slot in design units of `widget`, on the screen.
QString shelfTestDesignRect(const QWidget& widget, const QRectF& design)
{
    const double scale = DesignScale::of(widget);
    const QRect pixels = QRectF(design.topLeft() * scale, design.size() * scale).toAlignedRect();
    return test_answers::rectText(QRect(widget.mapToGlobal(pixels.topLeft()), pixels.size()));
}

// "folder-part new-folder", "folder-part tab <name>", "folder-part menu-row
// <row>" (of the open folder menu), "folder-part editor-swatch <index>",
// "folder-part delete-button" (of the delete confirmation): where that part
// lies on the screen, or "none".
QString shelfTestFolderPart(AppState& state, QWidget* view, const QString& argument)
{
    auto* slot = view ? view->findChild<FolderStripOrEditor*>() : nullptr;
    if (!slot)
        return QStringLiteral("none");
    const QString part = argument.section(u' ', 0, 0);
    const QString rest = argument.section(u' ', 1);
    if (part == u"delete-button") {
        auto* confirmation = view->findChild<FolderDeleteConfirmation*>();
        if (confirmation && confirmation->isVisible())
            return shelfTestDesignRect(*confirmation, confirmation->deleteButtonFrame());
    }
    if (part == u"new-folder" && slot->strip().isVisible())
        return shelfTestDesignRect(slot->strip(), slot->strip().currentLayout().newFolderButton);
    if (part == u"tab" && slot->strip().isVisible()) {
        for (const ClipCategory& folder : state.preferences().categories()) {
            if (folder.displayName != rest)
                continue;
            if (const std::optional<QRect> tab = slot->strip().tabRect(folder.id))
                return test_answers::rectText(QRect(slot->strip().mapToGlobal(tab->topLeft()), tab->size()));
        }
    }
    if (part == u"menu-row" && slot->folderMenuPopover() && slot->folderMenuPopover()->isVisible()) {
        if (auto* menu = qobject_cast<FolderMenu*>(slot->folderMenuPopover()->content()))
            return shelfTestDesignRect(*menu, menu->rowFrame(rest.toInt()));
    }
    if (part == u"editor-swatch" && slot->editor().isVisible())
        return shelfTestDesignRect(slot->editor(), slot->editor().swatchFrame(rest.toLongLong()));
    return QStringLiteral("none");
}

QString shelfTestCardRect(const VorlenParts& s, const QString& argument, bool title)
{
    ShelfController& shelf = s.state.shelf();
    const ClipItemList clips = shelf.liveDisplayedClips();
    const qsizetype index = argument.toLongLong();
    QWidget* view = s.shelfPanel.rootView();
    auto* rail = view ? view->findChild<RailView*>() : nullptr;
    if (!rail || index < 0 || index >= clips.size())
        return QStringLiteral("none");
    const std::optional<QRect> card = rail->cardPixelRect(clips.at(index)->id());
    if (!card)
        return QStringLiteral("none");
    QRect rect = *card;
    if (title) {
        const CardInputs inputs = shelf.cards().cardInputs(clips.at(index));
        // A clip of Clipboard History shows its title as text: a click there
        // is a click on the card, which pastes, so no place of it renames.
        if (!inputs.allowsTitleEditing)
            return QStringLiteral("not renamable");
        const double scale = DesignScale::of(*rail->viewport());
        const QRectF titleFrame = CardPainter::titleFrame(inputs);
        rect = QRectF(QPointF(card->topLeft()) + titleFrame.topLeft() * scale, titleFrame.size() * scale).toAlignedRect();
    }
    return test_answers::rectText(QRect(rail->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
}

QString shelfTestCardTitles(ShelfController& shelf)
{
    QStringList titles;
    for (const ClipItemPtr& clip : shelf.liveDisplayedClips()) {
        const CardInputs inputs = shelf.cards().cardInputs(clip);
        if (inputs.presentation)
            titles.append(ClipCardTexts(*clip, *inputs.presentation, inputs.categories).cardTitle());
    }
    return titles.join(u'|');
}

QString shelfTestKeyboardFocus(const VorlenParts& s)
{
    ShelfController& shelf = s.state.shelf();
    ShelfPanelController& panel = s.shelfPanel;
    // In an open menu the keys walk its items, which are no widgets.
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        return menu->activeAction() ? test_answers::shownText(menu->activeAction()->text()) : QStringLiteral("none");
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return QStringLiteral("none");
    if (focus == panel.panel()) {
        auto* slot = panel.rootView() ? panel.rootView()->findChild<FolderStripOrEditor*>() : nullptr;
        if (slot && slot->strip().isKeyboardFocusShown())
            return s.state.selection().selectedCategory().displayName;
        const ClipItemPtr selected = shelf.selectedLiveClip();
        auto* rail = panel.rootView() ? panel.rootView()->findChild<RailView*>() : nullptr;
        auto* cards = rail ? dynamic_cast<PaintedItemsAccessible*>(QAccessible::queryAccessibleInterface(rail)) : nullptr;
        QAccessibleInterface* card = selected && cards ? cards->itemInterface(selected->id().toString(QUuid::WithoutBraces)) : nullptr;
        return card ? card->text(QAccessible::Name) : QStringLiteral("none");
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focus);
    return accessible ? accessible->text(QAccessible::Name) : focus->objectName();
}

QString shelfTestCardHovered(const VorlenParts& s, const QString& argument)
{
    const ClipItemList clips = s.state.shelf().liveDisplayedClips();
    const qsizetype index = argument.toLongLong();
    QWidget* view = s.shelfPanel.rootView();
    auto* rail = view ? view->findChild<RailView*>() : nullptr;
    if (!rail || index < 0 || index >= clips.size())
        return QStringLiteral("none");
    const QWidget* card = rail->liveCard(clips.at(index)->id());
    return test_answers::boolean(card && card->isVisible() && card->underMouse());
}

QString shelfTestDrag(const VorlenParts& s)
{
    madeShelf(s);
    QString answer = s.state.shelf().drops().draggingClipID() ? QStringLiteral("dragging") : QStringLiteral("none");
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->inherits("QShapedPixmapWindow") && window->isVisible())
            answer += QStringLiteral("+image");
    }
    return answer;
}

QString shelfTestPopupMenu(const VorlenParts& s)
{
    madeShelf(s);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible())
        return QStringLiteral("none");
    QStringList items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QRect rect = menu->actionGeometry(action);
        items.append(shelfTestShownMenuText(action->text()) + u'@'
            + test_answers::rectText(QRect(menu->mapToGlobal(rect.topLeft()), rect.size())));
    }
    return items.join(u'|');
}

} // namespace shelf_test_answers

// The shelf as it is on screen: what it shows, what is selected, where a card
// or a menu item lies, so that a whole-program test can drive it with the real
// pointer and keys. Asking about the shelf makes its state: other questions (a
// count asked before any showing) leave the program as a user's would be.
const TestAnswerTable& shelfTestAnswers()
{
    using namespace shelf_test_answers;
    using test_answers::boolean;
    using test_answers::rectText;
    static const TestAnswerTable answers {
        { QStringLiteral("shelf-visible"), [](const VorlenParts& s, const QString&) { return boolean(s.state.isShelfVisible()); } },
        // The shelf has slid fully in and holds the keyboard: its panel is the focused window.
        { QStringLiteral("shelf-ready"),
            [](const VorlenParts& s, const QString&) {
                madeShelf(s);
                const ShelfPanelController& panel = s.shelfPanel;
                return boolean(panel.isVisible() && panel.panel() && panel.contentOffset() == 0
                    && QGuiApplication::focusWindow() == panel.panel()->windowHandle());
            } },
        // How long the last opening took until the first frame that put the
        // shelf on screen, or "pending" while that frame is to come.
        { QStringLiteral("shelf-frame-ms"),
            [](const VorlenParts& s, const QString&) {
                const std::optional<double> took = s.state.shelf().lastShelfFrameMilliseconds();
                return took ? QString::number(*took, 'f', 1) : QStringLiteral("pending");
            } },
        // How long the last opening took until its first frame of cards, or
        // "pending" while that frame is to come.
        { QStringLiteral("shelf-opening-ms"),
            [](const VorlenParts& s, const QString&) {
                const std::optional<double> took = s.state.shelf().lastOpeningMilliseconds();
                return took ? QString::number(*took, 'f', 1) : QStringLiteral("pending");
            } },
        // The texts of the clips on the rail, in order.
        { QStringLiteral("shelf-clips"),
            [](const VorlenParts& s, const QString&) { return shelfTestClipTexts(s.payloads, s.state.shelf().liveDisplayedClips()); } },
        // The titles the rail's cards show, in order.
        { QStringLiteral("card-titles"), [](const VorlenParts& s, const QString&) { return shelfTestCardTitles(s.state.shelf()); } },
        // How many clips the rail holds and the first one's preview title,
        // "count|title": cheap at any size, for timing searches from outside.
        { QStringLiteral("shelf-results"),
            [](const VorlenParts& s, const QString&) {
                const ClipItemList shown = s.state.shelf().liveDisplayedClips();
                return QString::number(shown.size()) + u'|' + (shown.isEmpty() ? QString() : shown.first()->previewTitle());
            } },
        // The line about clips sealed with another key as the shelf shows it, or "none".
        { QStringLiteral("shelf-notice"),
            [](const VorlenParts& s, const QString&) {
                ShelfController& shelf = s.state.shelf();
                return shelf.sealedClips().isShown() ? shelf.sealedClips().text() : QStringLiteral("none");
            } },
        // The name a reader is given for what the keyboard acts on: the control
        // that holds it, or, while the shelf itself holds it, the folder tab its
        // keys walk or the selected clip's card, or an open menu's item; "none".
        { QStringLiteral("keyboard-focus"),
            [](const VorlenParts& s, const QString&) { return shelfTestKeyboardFocus(s); } },
        // The name of the folder whose clips the rail shows.
        { QStringLiteral("shelf-folder"),
            [](const VorlenParts& s, const QString&) {
                madeShelf(s);
                return s.state.selection().selectedCategory().displayName;
            } },
        // The text of the selected card, or "none".
        { QStringLiteral("shelf-selected"),
            [](const VorlenParts& s, const QString&) {
                const ClipItemPtr selected = s.state.shelf().selectedLiveClip();
                return selected ? s.payloads.plainText(*selected) : QStringLiteral("none");
            } },
        // "card-rect <index>": where the card of the rail's clip at an index lies
        // on the screen, "x,y,width,height", or "none" while it is not laid out.
        { QStringLiteral("card-rect"),
            [](const VorlenParts& s, const QString& argument) { return shelfTestCardRect(s, argument, false); } },
        // "card-title-rect <index>": where its title lies, which a click
        // renames; "not renamable" for a card whose title is no rename button.
        { QStringLiteral("card-title-rect"),
            [](const VorlenParts& s, const QString& argument) { return shelfTestCardRect(s, argument, true); } },
        // What the card of the clip at an index of the history (newest first) shows in its footer.
        { QStringLiteral("card-footer"),
            [](const VorlenParts& s, const QString& argument) {
                const ClipItemList clips = s.published.clips();
                const qsizetype index = argument.toLongLong();
                if (index < 0 || index >= clips.size())
                    return QStringLiteral("no such clip");
                const CardInputs inputs = s.state.shelf().cards().cardInputs(clips.at(index));
                return ClipCardTexts(*inputs.clip, *inputs.presentation, inputs.categories).footerMetrics();
            } },
        // The folders' names in their order.
        { QStringLiteral("folder-names"),
            [](const VorlenParts& s, const QString&) {
                madeShelf(s);
                QStringList names;
                for (const ClipCategory& folder : s.state.preferences().categories())
                    names.append(folder.displayName);
                return names.join(u'|');
            } },
        { QStringLiteral("folder-part"),
            [](const VorlenParts& s, const QString& argument) {
                madeShelf(s);
                return shelfTestFolderPart(s.state, s.shelfPanel.rootView(), argument);
            } },
        // The typed search, then the titles of the suggestions shown, "|" apart.
        { QStringLiteral("shelf-search"),
            [](const VorlenParts& s, const QString&) {
                ShelfController& shelf = s.state.shelf();
                QStringList answer { s.state.selection().searchText() };
                if (shelf.search().areSearchSuggestionsVisible()) {
                    for (const SearchTagSuggestion& suggestion : shelf.search().searchSuggestions())
                        answer.append(suggestion.title);
                }
                return answer.join(u'|');
            } },
        // "card-hovered <index>": whether the card stands under the pointer
        // as its own widget, which takes a press there.
        { QStringLiteral("card-hovered"), [](const VorlenParts& s, const QString& argument) { return shelfTestCardHovered(s, argument); } },
        // A card's drag as a user sees it: "none", or "dragging" while the
        // drag runs, with "+image" while its picture shows on screen.
        { QStringLiteral("shelf-drag"), [](const VorlenParts& s, const QString&) { return shelfTestDrag(s); } },
        // The items of the open pop-up menu as drawn, each "text@x,y,width,height", or "none".
        { QStringLiteral("popup-menu"), [](const VorlenParts& s, const QString&) { return shelfTestPopupMenu(s); } },
    };
    return answers;
}

} // namespace vorlen
