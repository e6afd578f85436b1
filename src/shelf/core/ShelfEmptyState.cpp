/*
 * Chooses the words, symbol and ink shown in place of an empty rail. The make function runs three
 * separate if-chains over the same conditions, one each for symbol, title and message, and the
 * first true branch wins. An active search outranks everything in all three; below it the chains
 * differ, so a new condition needs its place in each one. The colours depend on the scheme alone.
 */
#include "shelf/core/ShelfEmptyState.h"

namespace vorlen {

ShelfEmptyState ShelfEmptyState::make(const Conditions& c)
{
    ShelfEmptyState state;
    if (c.isSearchActive)
        state.symbolName = QStringLiteral("magnifyingglass");
    else if (c.isCapturePaused)
        state.symbolName = QStringLiteral("pause.circle");
    else
        state.symbolName = QStringLiteral("clipboard");

    // The title asks for the folder before the paused state, the message the other way round.
    if (c.isSearchActive)
        state.title = QStringLiteral("No results");
    else if (!c.isHistorySelected)
        state.title = c.selectedFolderName + QStringLiteral(" is empty");
    else if (c.isCapturePaused)
        state.title = QStringLiteral("Capture is paused");
    else
        state.title = QStringLiteral("Copy something to start");

    // With capture paused and a folder named Work selected, the title reads "Work is empty" while
    // this chain answers with the resume hint. Sync only matters once neither search nor pause
    // applies.
    if (c.isSearchActive)
        state.message = QStringLiteral("Search checks Clipboard History and every folder.");
    else if (c.isCapturePaused)
        state.message = QStringLiteral("Resume capture from the shelf or menu bar.");
    else if (c.isHistorySelected && c.isSyncEnabled)
        state.message = QStringLiteral("Vorlen keeps your history and folders in sync across your computers.");
    else if (c.isHistorySelected)
        state.message = QStringLiteral("Vorlen stores history locally on this computer.");
    else if (c.isSyncEnabled)
        state.message = QStringLiteral("Drop clips here. Folders and saved clips stay in sync across your computers.");
    else
        state.message = QStringLiteral("Drop clips here or move saved cards into this folder.");
    return state;
}

namespace {

QColor ink(ColorScheme scheme, double light, double dark)
{
    // The scheme picks both the base colour and which of the two opacities applies, so a title is
    // black at 0.74 on light and white at 0.86 otherwise.
    QColor color = scheme == ColorScheme::light ? QColor(Qt::black) : QColor(Qt::white);
    color.setAlphaF(scheme == ColorScheme::light ? light : dark);
    return color;
}

} // namespace

QColor ShelfEmptyState::symbolColor(ColorScheme scheme) { return ink(scheme, 0.52, 0.62); }
QColor ShelfEmptyState::titleColor(ColorScheme scheme) { return ink(scheme, 0.74, 0.86); }
QColor ShelfEmptyState::messageColor(ColorScheme scheme) { return ink(scheme, 0.52, 0.62); }

} // namespace vorlen
