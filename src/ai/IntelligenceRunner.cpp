#include "ai/IntelligenceRunner.h"

#include "ai/ClipSuitability.h"
#include "ai/IntelligenceError.h"
#include "ai/IntelligenceInputs.h"
#include "ai/IntelligenceService.h"
#include "model/ClipItem.h"
#include "model/UserPreferences.h"
#include "platform/Cancellation.h"
#include "store/ClipPayloadAccess.h"
#include "store/PublishedClips.h"

#include <QPointer>

namespace vorlen {

namespace {

using Action = IntelligenceAction;

// The run's work after it started: the input, the model, then the outcome on
// the runner if it is still there. The task holds the runner weakly.
QCoro::Task<> runIntelligenceTask(QPointer<IntelligenceRunner> runner, quint64 generation, IntelligenceAction action,
    QCoro::Task<QString> input, QUuid clipID, IntelligenceGenerationSettings settings, IntelligenceService service)
{
    const QString text = co_await std::move(input);
    const Expected<IntelligenceResult> result = co_await service.run(action, text, clipID, settings);
    if (!runner)
        co_return;
    if (result)
        runner->publishResult(*result, generation);
    else
        runner->handleError(result.error(), action, clipID, generation);
}

} // namespace

IntelligenceRunner::IntelligenceRunner(ClipPayloadAccess& payloads, PublishedClips& published,
    UserPreferences& preferences, std::shared_ptr<LanguageModel> languageModel,
    std::shared_ptr<const TextRecognizer> textRecognizer, QObject* parent)
    : IntelligenceActing(parent)
    , m_payloads(payloads)
    , m_published(published)
    , m_preferences(preferences)
    , m_languageModel(std::move(languageModel))
    , m_textRecognizer(std::move(textRecognizer))
{
}

IntelligenceRunner::~IntelligenceRunner() = default;

QList<IntelligenceAction> IntelligenceRunner::availableIntelligenceActions(const ClipItemPtr& clip, bool isCodePreview)
{
    if (!m_preferences.aiActionsEnabled() || clip->isDeleted() || isPasswordSourceClip(*clip))
        return {};
    if (isCodePreview)
        return { Action::summarize, Action::explainCode, Action::extractKeyPoints, Action::generateTitle,
            Action::generateTags };
    const ClipKind kind = clip->kind();
    if (kind == ClipKind::color)
        return { Action::nameColor, Action::generatePalette, Action::suggestColorPairings, Action::createCSSVariables,
            Action::accessibilityContrastNotes };
    if (isDocumentClip(*clip))
        return { Action::summarizeDocument, Action::extractKeyPoints, Action::extractActionItems,
            Action::generateTitle, Action::generateTags };
    if (isImageFileClip(*clip) || kind == ClipKind::image || kind == ClipKind::screenshot)
        return { Action::extractText, Action::summarizeImageText, Action::extractLinksOrCodes, Action::generateTags };
    if (kind == ClipKind::link) {
        if (!m_payloads.hasTextContent(*clip))
            return {};
        return { Action::summarizeLink, Action::suggestLinkTitle, Action::generateLinkTags };
    }
    if (kind == ClipKind::file || kind == ClipKind::unknown || !m_payloads.hasTextContent(*clip))
        return {};
    return { Action::summarize, Action::makeShorter, Action::rewrite, Action::makeProfessional,
        Action::extractActionItems, Action::generateTitle, Action::generateTags };
}

void IntelligenceRunner::performIntelligenceAction(IntelligenceAction action, const ClipItemPtr& clip)
{
    if (!m_preferences.aiActionsEnabled() || clip->isDeleted() || !m_languageModel || !m_textRecognizer)
        return;
    // The run this one replaces stops at once: its request is aborted and,
    // being no longer current, it publishes nothing and clears nothing.
    m_task.cancel();
    const quint64 generation = ++m_generation;

    m_payloads.reverifyPayloadFiles(*clip);
    const QUuid clipID = clip->id();
    const IntelligenceGenerationSettings settings = IntelligenceGenerationSettings::fromPreferences(m_preferences);
    Cancellation cancellation;
    auto task = std::make_shared<TaskHandle::State>();
    task->cancelHook = [cancellation]() mutable { cancellation.cancel(); };
    m_task = TaskHandle(std::move(task));
    // The card shows the run as busy while its input is still being read on
    // the workers; a later run's generation makes this one's outcome moot.
    setInProgressClipID(clipID);
    QCoro::Task<QString> input = IntelligenceInputs(m_payloads, m_published, m_textRecognizer, cancellation).build(inputSource(action), clip);
    // Set up before it starts: a run without a model call ends before this returns.
    runIntelligenceTask(QPointer<IntelligenceRunner>(this), generation, action, std::move(input), clipID, settings,
        IntelligenceService(m_languageModel, cancellation));
}

void IntelligenceRunner::cancelIntelligenceAction()
{
    if (!m_task.isPending())
        return;
    // The aborted request still ends its run, which is no longer current and
    // so publishes nothing.
    m_task.cancel();
    ++m_generation;
    setInProgressClipID(std::nullopt);
}

bool IntelligenceRunner::isCurrentRun(quint64 generation) const
{
    return generation == m_generation && m_task.isPending();
}

void IntelligenceRunner::publishResult(const IntelligenceResult& result, quint64 generation)
{
    if (!isCurrentRun(generation))
        return;
    m_result = result;
    emit intelligenceResultChanged();
    setInProgressClipID(std::nullopt);
    // An AI failure on the menu's error line is over once an action works again.
    if (m_errorLine && m_published.lastErrorMessage() == m_errorLine)
        m_published.clearLastErrorMessage();
    m_errorLine.reset();
    m_task.detach();
}

void IntelligenceRunner::handleError(const Error& error, IntelligenceAction action, const QUuid& clipID,
    quint64 generation)
{
    if (!isCurrentRun(generation))
        return;
    const QString message = error.description().trimmed();
    // The failure shows on the card the action was asked on, so it is seen
    // without a tray too. An overlong input is the card's matter alone; any
    // other failure also stays on the menu's error line until an action works.
    m_result = IntelligenceResult { QUuid::createUuid(), action, clipID, QStringLiteral("AI Error"), message, true };
    emit intelligenceResultChanged();
    if (IntelligenceError::isContextWindowError(message)) {
        if (m_published.lastErrorMessage() == message)
            m_published.clearLastErrorMessage();
    } else {
        m_published.setLastErrorMessage(message);
        m_errorLine = message;
    }
    setInProgressClipID(std::nullopt);
    m_task.detach();
}

void IntelligenceRunner::dismissIntelligenceResult()
{
    if (!m_result)
        return;
    m_result.reset();
    emit intelligenceResultChanged();
}

void IntelligenceRunner::setInProgressClipID(std::optional<QUuid> id)
{
    m_inProgressClipID = id;
    emit intelligenceInProgressClipIDChanged();
}

} // namespace vorlen
