#pragma once

#include "model/ClipKind.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorlen {

// The folder editor's working copy: nothing reaches the folder list until it
// is saved. Every opening of the editor makes a new `id`, which the header's
// folder slot animates on.
struct FolderEditorDraft {
    struct Mode {
        enum class Kind { edit, create };
        Kind kind = Kind::create;
        // The folder being edited; empty when creating.
        QString folderID;

        static Mode edit(QString folderID) { return { Kind::edit, std::move(folderID) }; }
        static Mode create() { return {}; }
        bool isCreate() const { return kind == Kind::create; }
        friend bool operator==(const Mode&, const Mode&) = default;
    };

    QUuid id;
    Mode mode;
    // As typed, not trimmed.
    QString name;
    ClipFolderColor color = ClipFolderColor::blue;
    // "#RRGGBB"; when it parses, the folder shows it instead of `color`.
    std::optional<QString> customColorHex;

    // A name that is not blank once trimmed.
    bool canSave() const;
    friend bool operator==(const FolderEditorDraft&, const FolderEditorDraft&) = default;
};

// The preset colours offered for folders: every folder colour but gray and
// pink, in declaration order.
const QList<ClipFolderColor>& folderPaletteColors();

// The preset a new folder starts with, given the length of the folder list
// (history included): the palette colour at the number of user folders,
// round the palette.
ClipFolderColor nextFolderColor(qsizetype categoryCount);

} // namespace vorlen
