#pragma once

#include "app/ClipUndoAction.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

namespace vorlen {

class ClipDeletion;
class ClipEdits;
class PublishedClips;
class ShelfSelection;

// The edits the user can take back: at most `stepLimit` undo steps, and the
// steps undone since the last edit, for redo. Replaying a step puts the
// clips back as they were (a deletion from the snapshots it kept) and the
// shelf's selection with them. The application state's edits record here.
class UndoHistory final : public QObject {
    Q_OBJECT
public:
    static constexpr int stepLimit = 50;

    // The store's list and the two parts a replay works through.
    UndoHistory(const PublishedClips& published, ClipDeletion& deletion, ClipEdits& edits, ShelfSelection& selection,
        QObject* parent = nullptr);

    // Records an edit and clears the redo steps. An edit that changed
    // nothing, and whatever a replay records, leave the history as it is.
    void record(const ClipUndoAction& action);
    void undo();
    void redo();
    bool canUndo() const { return !m_undoStack.isEmpty(); }
    bool canRedo() const { return !m_redoStack.isEmpty(); }
    const QList<ClipUndoAction>& undoStack() const { return m_undoStack; }
    const QList<ClipUndoAction>& redoStack() const { return m_redoStack; }
    // The payload files the undo and redo steps can bring back.
    QSet<QString> payloadFileNames() const;

signals:
    // An edit was recorded, undone or redone.
    void stacksChanged();

private:
    void apply(const ClipUndoAction& action, ClipUndoDirection direction);

    const PublishedClips& m_published;
    ClipDeletion& m_deletion;
    ClipEdits& m_edits;
    ShelfSelection& m_selection;
    QList<ClipUndoAction> m_undoStack;
    QList<ClipUndoAction> m_redoStack;
    bool m_isReplaying = false;
};

} // namespace vorlen
