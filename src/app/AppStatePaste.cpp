#include "app/AppState.h"

#include "app/CopiedBadge.h"
#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardWriting.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "panels/AutoPasteControlling.h"
#include "shelf/ShelfController.h"
#include "store/ClipEdits.h"
#include "store/ClipPayloadAccess.h"
#include "store/PublishedClips.h"

#include <QPointer>

namespace vorlen {

void AppState::setStoreError(const QString& message)
{
    m_published.setLastErrorMessage(message);
}

Expected<void> AppState::restoreClipToClipboard(ClipItemPtr clip)
{
    // Its representations did not open either: whatever a writer made of
    // them would be empty, or the error would not say why.
    if (clip->isSealedWithAnotherKey())
        return makeError(QStringLiteral("AppState"), QStringLiteral("sealedWithAnotherKey"), SealedClipsNotice::pasteRefusalText());
    if (!clip->isDeleted()) {
        if (auto verified = m_payloads.verifyPayloadFiles(*clip); !verified)
            return verified;
    }
    if (auto written = m_writer->write(*clip, m_services.pasteboard, preferences().stripFormattingOnPaste()); !written)
        return written;
    m_edits.restoreClip(clip);
    // The same content coming back without our marker is not a new copy.
    m_monitor->setIgnoredFingerprint(clip->fingerprintValue());
    return {};
}

void AppState::pasteClip(ClipItemPtr clip)
{
    if (auto restored = restoreClipToClipboard(clip); !restored) {
        setStoreError(restored.error().description());
        // The shelf stays, and says on its line why nothing happened.
        if (clip->isSealedWithAnotherKey())
            shelf().sealedClips().refusePaste();
        return;
    }
    showCopiedFeedback();
    m_selection.setSelectedClipID(clip->id());
    hideShelf();
    finishPaste(clip);
}

void AppState::finishPaste(ClipItemPtr clip)
{
    if (!preferences().autoPasteAfterRestore()) {
        m_monitor->reportCopied(*clip);
        return;
    }
    // "Pasted" is said only once the keystroke went into the target; a target
    // that never became active leaves the clip on the clipboard for the user.
    QPointer<AppState> self(this);
    const auto status = m_services.autoPasteController.paste(pasteDelay, [self, clip](PasteDelivery delivery) {
        if (!self)
            return;
        switch (delivery) {
        case PasteDelivery::sent:
            self->m_monitor->reportPasted(*clip);
            // The badge said "Copied" while the keystroke was on its way.
            self->copiedBadge().show(QStringLiteral("Pasted"));
            break;
        case PasteDelivery::targetNotActive:
            self->m_monitor->reportCopiedNoTarget(*clip);
            break;
        case PasteDelivery::targetUnknown:
            self->m_monitor->reportCopiedPressPasteKey();
            break;
        }
    });
    switch (status) {
    case AutoPasteStatus::pasted:
        break;
    case AutoPasteStatus::notTrusted:
        m_monitor->reportAccessibilityNeeded();
        break;
    case AutoPasteStatus::noTarget:
        m_monitor->reportCopiedNoTarget(*clip);
        break;
    case AutoPasteStatus::copyOnly:
        m_monitor->reportCopied(*clip);
        break;
    }
}

void AppState::pasteLastCopy()
{
    const ClipItemList& clips = m_published.clips();
    if (clips.isEmpty()) {
        setStoreError(QStringLiteral("Copy something first"));
        return;
    }
    pasteClipIntoFrontmost(clips.first());
}

void AppState::pasteClipIntoFrontmost(ClipItemPtr clip)
{
    if (auto restored = restoreClipToClipboard(clip); !restored) {
        setStoreError(restored.error().description());
        return;
    }
    // Only a paste that could not be made gets a word: the clip waits on the
    // clipboard, and the badge and the status line say so and why.
    QPointer<AppState> self(this);
    (void)m_services.autoPasteController.pasteIntoFrontmost(pasteDelay, [self](PasteDelivery delivery) {
        if (!self || delivery == PasteDelivery::sent)
            return;
        self->copiedBadge().show();
        self->m_monitor->reportCopiedPressPasteKey();
    });
}

void AppState::showCopiedFeedback()
{
    copiedBadge().show();
}

} // namespace vorlen
