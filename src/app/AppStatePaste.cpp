#include "app/AppState.h"

#include "app/CopiedBadge.h"
#include "capture/ClipboardMonitor.h"
#include "capture/ClipboardWriting.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "onboarding/OnboardingWindowControlling.h"
#include "panels/AutoPasteControlling.h"
#include "panels/PasteHelperPanelControlling.h"
#include "panels/PasteHelperPopoverView.h"
#include "panels/ShelfPanelControlling.h"
#include "platform/ActiveWindowTracker.h"
#include "platform/Log.h"
#include "store/ClipStore.h"
#include "ui/SystemColors.h"

#include <QCursor>
#include <QPointer>
#include <QWidget>

namespace vorlen {

namespace {

// The helper panel asks the application state for its root view through this.
class PasteHelperViews final : public PasteHelperViewMaking {
public:
    explicit PasteHelperViews(AppState& state)
        : m_state(state)
    {
    }
    QWidget* makePasteHelperView(const PasteHelperPopoverLayout& layout, const ClipItemList& clips, QWidget* parent) override
    {
        return m_state.makePasteHelperView(layout, clips, parent);
    }

private:
    AppState& m_state;
};

} // namespace

void AppState::setStoreError(const QString& message)
{
    m_store->setLastErrorMessage(message);
}

Expected<void> AppState::restoreClipToClipboard(ClipItemPtr clip)
{
    if (!clip->isDeleted()) {
        if (auto verified = m_store->verifyPayloadFiles(*clip); !verified)
            return verified;
    }
    if (auto written = m_writer->write(*clip, m_pasteboard, m_preferences.stripFormattingOnPaste()); !written)
        return written;
    m_store->restoreClip(clip);
    // The same content coming back without our marker is not a new copy.
    m_monitor->setIgnoredFingerprint(clip->fingerprintValue());
    return {};
}

void AppState::pasteClip(ClipItemPtr clip)
{
    if (auto restored = restoreClipToClipboard(clip); !restored) {
        setStoreError(restored.error().description());
        return;
    }
    showCopiedFeedback();
    setSelectedClipID(clip->id());
    hideShelf();
    finishPaste(clip);
}

void AppState::finishPaste(ClipItemPtr clip)
{
    if (!m_preferences.autoPasteAfterRestore()) {
        m_monitor->reportCopied(*clip);
        return;
    }
    // "Pasted" is said only once the keystroke went into the target; a target
    // that never became active leaves the clip on the clipboard for the user.
    QPointer<AppState> self(this);
    const auto status = m_autoPasteController.paste(pasteDelay, [self, clip](PasteDelivery delivery) {
        if (!self)
            return;
        switch (delivery) {
        case PasteDelivery::sent:
            self->m_monitor->reportPasted(*clip);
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
    }
}

void AppState::pasteLastCopy()
{
    const ClipItemList& clips = m_store->clips();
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
    // Only a window whose paste key cannot be known gets a word: the clip waits on the clipboard.
    QPointer<AppState> self(this);
    (void)m_autoPasteController.pasteIntoFrontmost(pasteDelay, [self](PasteDelivery delivery) {
        if (self && delivery == PasteDelivery::targetUnknown)
            self->m_monitor->reportCopiedPressPasteKey();
    });
}

void AppState::pasteFromHelper(ClipItemPtr clip)
{
    pasteClipIntoFrontmost(clip);
}

void AppState::showCopiedFeedback()
{
    copiedBadge().show();
}

void AppState::showPasteHelper(std::optional<QPointF> anchor)
{
    if (!m_preferences.hasCompletedOnboarding() || !m_preferences.pasteHelperEnabled() || isShelfVisible())
        return;
    if (const auto frontmost = m_activeWindows.frontmostApplication();
        frontmost && m_autoPasteController.isOtherApplication(*frontmost))
        m_autoPasteController.rememberActivatedApplication(*frontmost);
    const ClipItemList clips = m_store->clips().mid(0, pasteHelperClipLimit);
    const QPointF point = anchor ? *anchor : QPointF(QCursor::pos());
    if (!m_pasteHelperViews)
        m_pasteHelperViews = std::make_unique<PasteHelperViews>(*this);
    m_pasteHelperPanelController.show(clips, *m_pasteHelperViews, point);
}

void AppState::togglePasteHelper(std::optional<QPointF> anchor)
{
    if (m_pasteHelperPanelController.isVisible())
        hidePasteHelper();
    else
        showPasteHelper(anchor);
}

void AppState::hidePasteHelper()
{
    m_pasteHelperPanelController.hide();
}

QWidget* AppState::makePasteHelperView(const PasteHelperPopoverLayout& layout, const ClipItemList& clips, QWidget* parent)
{
    QPointer<AppState> self(this);
    PasteHelperPopoverActions actions {
        .paste = [self](ClipItemPtr clip) { if (self) self->pasteFromHelper(std::move(clip)); },
        .viewMore = [self] { if (self) self->openShelfFromHelper(); },
        .dismiss = [self] { if (self) self->hidePasteHelper(); },
    };
    auto* view = new PasteHelperPopoverView(clips, m_thumbnailService.get(), layout, std::move(actions), parent);
    view->setPalette(SystemColors::palette(m_appearance.colorScheme(preferredColorScheme(m_preferences.appTheme()))));
    return view;
}

void AppState::openShelfFromHelper()
{
    hidePasteHelper();
    if (m_preferences.hasCompletedOnboarding()) {
        presentShelf();
    } else {
        hideShelf();
        m_onboardingWindowController.show(*this);
    }
}

} // namespace vorlen
