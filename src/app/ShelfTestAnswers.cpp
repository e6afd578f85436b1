#include "app/ShelfTestAnswers.h"

#include "app/AppState.h"
#include "cards/CardInputs.h"
#include "cards/CardPainter.h"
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
#include "shelf/search/SearchTagSuggestion.h"
#include "shelf/search/ShelfSearchController.h"
#include "shelf/ShelfCardWiring.h"
#include "shelf/ShelfController.h"
#include "store/ClipStore.h"
#include "ui/look/DesignScale.h"
#include "ui/accessibility/PaintedItemsAccessible.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>

namespace vorlen {

namespace {

QString shelfTestRectText(const QRect& rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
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

QString shelfTestClipTexts(AppState& state, const ClipItemList& clips)
{
    QStringList texts;
    for (const ClipItemPtr& clip : clips)
        texts.append(state.store().plainText(*clip));
    return texts.join(u'|');
}

// A part of the folder slot in design units of `widget`, on the screen.
QString shelfTestDesignRect(const QWidget& widget, const QRectF& design)
{
    const double scale = DesignScale::of(widget);
    const QRect pixels = QRectF(design.topLeft() * scale, design.size() * scale).toAlignedRect();
    return shelfTestRectText(QRect(widget.mapToGlobal(pixels.topLeft()), pixels.size()));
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
                return shelfTestRectText(QRect(slot->strip().mapToGlobal(tab->topLeft()), tab->size()));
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

} // namespace

std::optional<QString> answerShelfTestCommand(AppState& state, ShelfPanelController& panel,
    const QString& command, const QString& argument)
{
    const auto boolean = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    static const QStringList shelfCommands { QStringLiteral("shelf-ready"), QStringLiteral("shelf-clips"),
        QStringLiteral("shelf-folder"), QStringLiteral("shelf-selected"), QStringLiteral("card-rect"),
        QStringLiteral("card-title-rect"), QStringLiteral("popup-menu"), QStringLiteral("folder-names"),
        QStringLiteral("folder-part"), QStringLiteral("shelf-search"), QStringLiteral("card-titles"),
        QStringLiteral("shelf-notice"), QStringLiteral("keyboard-focus"), QStringLiteral("shelf-opening-ms") };
    // Asking for the shelf makes its state: other questions (a count asked
    // before any showing) must leave the program as a user's would be.
    if (!shelfCommands.contains(command))
        return std::nullopt;
    ShelfController& shelf = state.shelf();
    // The shelf has slid fully in and holds the keyboard: its panel is the focused window.
    if (command == u"shelf-ready") {
        return boolean(panel.isVisible() && panel.panel() && panel.contentOffset() == 0
            && QGuiApplication::focusWindow() == panel.panel()->windowHandle());
    }
    // How long the last opening took until its first frame of cards, or
    // "pending" while that frame is to come.
    if (command == u"shelf-opening-ms") {
        const std::optional<double> took = shelf.lastOpeningMilliseconds();
        return took ? QString::number(*took, 'f', 1) : QStringLiteral("pending");
    }
    // The texts of the clips on the rail, in order.
    if (command == u"shelf-clips")
        return shelfTestClipTexts(state, shelf.liveDisplayedClips());
    // The titles the rail's cards show, in order.
    if (command == u"card-titles") {
        QStringList titles;
        for (const ClipItemPtr& clip : shelf.liveDisplayedClips()) {
            const CardInputs inputs = shelf.cards().cardInputs(clip);
            if (inputs.presentation)
                titles.append(ClipCardTexts(*clip, *inputs.presentation, inputs.categories).cardTitle());
        }
        return titles.join(u'|');
    }
    // The line about clips sealed with another key as the shelf shows it, or "none".
    if (command == u"shelf-notice")
        return shelf.sealedClips().isShown() ? shelf.sealedClips().text() : QStringLiteral("none");
    // The name of the folder whose clips the rail shows.
    if (command == u"shelf-folder")
        return state.selection().selectedCategory().displayName;
    // The text of the selected card, or "none".
    if (command == u"shelf-selected") {
        const ClipItemPtr selected = shelf.selectedLiveClip();
        return selected ? state.store().plainText(*selected) : QStringLiteral("none");
    }
    // "card-rect <index>": where the card of the rail's clip at an index lies
    // on the screen, "x,y,width,height", or "none" while it is not laid out;
    // "card-title-rect <index>": where its title lies, which a click renames.
    if (command == u"card-rect" || command == u"card-title-rect") {
        const ClipItemList clips = shelf.liveDisplayedClips();
        const qsizetype index = argument.toLongLong();
        QWidget* view = panel.rootView();
        auto* rail = view ? view->findChild<RailView*>() : nullptr;
        if (!rail || index < 0 || index >= clips.size())
            return QStringLiteral("none");
        const std::optional<QRect> card = rail->cardPixelRect(clips.at(index)->id());
        if (!card)
            return QStringLiteral("none");
        QRect rect = *card;
        if (command == u"card-title-rect") {
            const double scale = DesignScale::of(*rail->viewport());
            const QRectF title = CardPainter::titleFrame(shelf.cards().cardInputs(clips.at(index)));
            rect = QRectF(QPointF(card->topLeft()) + title.topLeft() * scale, title.size() * scale).toAlignedRect();
        }
        return shelfTestRectText(QRect(rail->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
    }
    // The folders' names in their order.
    if (command == u"folder-names") {
        QStringList names;
        for (const ClipCategory& folder : state.preferences().categories())
            names.append(folder.displayName);
        return names.join(u'|');
    }
    if (command == u"folder-part")
        return shelfTestFolderPart(state, panel.rootView(), argument);
    // The name a reader is given for what the keyboard acts on: the control
    // that holds it, or, while the shelf itself holds it, the folder tab its
    // keys walk or the selected clip's card; "none".
    if (command == u"keyboard-focus") {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return QStringLiteral("none");
        if (focus == panel.panel()) {
            auto* slot = panel.rootView() ? panel.rootView()->findChild<FolderStripOrEditor*>() : nullptr;
            if (slot && slot->strip().isKeyboardFocusShown())
                return state.selection().selectedCategory().displayName;
            const ClipItemPtr selected = shelf.selectedLiveClip();
            auto* rail = panel.rootView() ? panel.rootView()->findChild<RailView*>() : nullptr;
            auto* cards = rail ? dynamic_cast<PaintedItemsAccessible*>(QAccessible::queryAccessibleInterface(rail)) : nullptr;
            QAccessibleInterface* card = selected && cards ? cards->itemInterface(selected->id().toString(QUuid::WithoutBraces)) : nullptr;
            return card ? card->text(QAccessible::Name) : QStringLiteral("none");
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focus);
        return accessible ? accessible->text(QAccessible::Name) : focus->objectName();
    }
    // The typed search, then the titles of the suggestions shown, "|" apart.
    if (command == u"shelf-search") {
        QStringList answer { state.selection().searchText() };
        if (shelf.search().areSearchSuggestionsVisible()) {
            for (const SearchTagSuggestion& suggestion : shelf.search().searchSuggestions())
                answer.append(suggestion.title);
        }
        return answer.join(u'|');
    }
    // The items of the open pop-up menu as drawn, each "text@x,y,width,height", or "none".
    if (command == u"popup-menu") {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return QStringLiteral("none");
        QStringList items;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            const QRect rect = menu->actionGeometry(action);
            items.append(shelfTestShownMenuText(action->text()) + u'@'
                + shelfTestRectText(QRect(menu->mapToGlobal(rect.topLeft()), rect.size())));
        }
        return items.join(u'|');
    }
    return std::nullopt;
}

} // namespace vorlen
