#pragma once

#include "ai/IntelligenceActing.h"
#include "platform/Clock.h"
#include "platform/Error.h"

#include <memory>

namespace vorlen {

class ClipPayloadAccess;
class PublishedClips;
class LanguageModel;
class TextRecognizer;
class UserPreferences;

// Runs the AI actions of the cards: reads the clip's input (on workers for
// files, documents and pictures), asks the language model and publishes the
// answer, or puts the error on the store's error line. One run at a time:
// each carries a generation number, and only the current run publishes its
// outcome; a newer run aborts the one it replaces. Without a model and a
// text recognizer (the desktop's) the actions do nothing. A failure shows on
// the card as its result and, unless the input was only too long, on the
// store's error line until the next run succeeds.
class IntelligenceRunner final : public IntelligenceActing {
    Q_OBJECT
public:
    // `payloads` is the part of the store whose `published` error line the runner writes.
    IntelligenceRunner(ClipPayloadAccess& payloads, PublishedClips& published, UserPreferences& preferences,
        std::shared_ptr<LanguageModel> languageModel, std::shared_ptr<const TextRecognizer> textRecognizer,
        QObject* parent = nullptr);
    ~IntelligenceRunner() override;

    QList<IntelligenceAction> availableIntelligenceActions(const ClipItemPtr& clip, bool isCodePreview) override;
    void performIntelligenceAction(IntelligenceAction action, const ClipItemPtr& clip) override;
    void cancelIntelligenceAction() override;
    const std::optional<IntelligenceResult>& intelligenceResult() const override { return m_result; }
    std::optional<QUuid> intelligenceInProgressClipID() const override { return m_inProgressClipID; }
    void dismissIntelligenceResult() override;

    bool isRunning() const { return m_task.isPending(); }

    // The outcome of the run with `generation`; a run that is no longer current is ignored.
    void publishResult(const IntelligenceResult& result, quint64 generation);
    void handleError(const Error& error, IntelligenceAction action, const QUuid& clipID, quint64 generation);

private:
    bool isCurrentRun(quint64 generation) const;
    void setInProgressClipID(std::optional<QUuid> id);

    ClipPayloadAccess& m_payloads;
    PublishedClips& m_published;
    UserPreferences& m_preferences;
    std::shared_ptr<LanguageModel> m_languageModel;
    std::shared_ptr<const TextRecognizer> m_textRecognizer;
    TaskHandle m_task;
    quint64 m_generation = 0;
    std::optional<IntelligenceResult> m_result;
    std::optional<QUuid> m_inProgressClipID;
    // The failure this runner put on the error line, cleared by the next success.
    std::optional<QString> m_errorLine;
};

} // namespace vorlen
