#include "ai/IntelligenceService.h"

#include "ai/IntelligenceError.h"
#include "model/ClipItem.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QtConcurrent/QtConcurrentRun>

namespace vorlen {

namespace {

const QString unavailableRightNow = QStringLiteral("The local AI model is unavailable right now.");

bool isLongDocumentAction(IntelligenceAction action)
{
    return action == IntelligenceAction::summarizeDocument || action == IntelligenceAction::extractKeyPoints
        || action == IntelligenceAction::extractActionItems;
}

// The lowercased extension of a representation's non-empty suggested file name.
std::optional<QString> suggestedExtension(const ClipRepresentation& representation)
{
    if (representation.role != ClipRepresentationRole::fileURL || !representation.suggestedFilename
        || representation.suggestedFilename->isEmpty())
        return std::nullopt;
    return QFileInfo(*representation.suggestedFilename).suffix().toLower();
}

} // namespace

IntelligenceGenerationSettings IntelligenceGenerationSettings::fromPreferences(const UserPreferences& preferences)
{
    return IntelligenceGenerationSettings {
        .responseDetail = preferences.aiResponseDetail(),
        .temperature = preferences.aiTemperature(),
        .analyzeFullDocuments = preferences.aiAnalyzeFullDocuments(),
        // "127.0.0.1:11434" as typed means the http address.
        .endpoint = LanguageModelEndpoint { QUrl::fromUserInput(preferences.aiModelServerURL()), preferences.aiModelName() },
    };
}

IntelligenceService::IntelligenceService(std::shared_ptr<LanguageModel> model, Cancellation cancellation)
    : m_model(std::move(model))
    , m_cancellation(std::move(cancellation))
{
}

// The coroutines below copy the service before they first wait: the caller's
// object may be gone when they resume.

QCoro::Task<Expected<IntelligenceResult>> IntelligenceService::run(IntelligenceAction action, QString input,
    QUuid clipID, IntelligenceGenerationSettings settings) const
{
    const IntelligenceService self = *this;
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        co_return std::unexpected(IntelligenceError::emptyInput());
    // Recognised text is the answer itself: no model, no limit, no clean-up.
    if (action == IntelligenceAction::extractText)
        co_return IntelligenceResult { QUuid::createUuid(), action, clipID, resultTitle(action), trimmed };

    const std::optional<QString> firstMessage = co_await self.userMessage(settings.endpoint);
    if (firstMessage) {
        // The state may have changed meanwhile; the latest word is shown.
        const std::optional<QString> message = co_await self.userMessage(settings.endpoint);
        co_return std::unexpected(IntelligenceError::unavailable(message.value_or(unavailableRightNow)));
    }

    const QString head = prefix(trimmed, singleCallCharacterLimit);
    const bool analyzeInParts = settings.analyzeFullDocuments && isLongDocumentAction(action) && head.size() < trimmed.size();
    Expected<QString> answer;
    if (analyzeInParts)
        answer = co_await self.respondToLongDocument(action, trimmed, settings);
    else
        answer = co_await self.respond(action, head, settings);
    if (!answer)
        co_return std::unexpected(answer.error());
    // The closure is named: a temporary with a destructor inside a co_await
    // expression is destroyed twice by the compiler this project builds with.
    const auto clean = [text = *answer, action] { return cleanAnswer(text, action); };
    const QString cleaned = co_await QtConcurrent::run(clean);
    co_return IntelligenceResult { QUuid::createUuid(), action, clipID, resultTitle(action), cleaned };
}

QCoro::Task<std::optional<QString>> IntelligenceService::userMessage(LanguageModelEndpoint endpoint) const
{
    const IntelligenceService self = *this;
    const LanguageModelAvailability availability = co_await self.m_model->availability(endpoint, self.m_cancellation);
    co_return userMessage(availability, endpoint);
}

std::optional<QString> IntelligenceService::userMessage(LanguageModelAvailability availability,
    const LanguageModelEndpoint& endpoint)
{
    switch (availability) {
    case LanguageModelAvailability::available:
        return std::nullopt;
    case LanguageModelAvailability::notEligible:
        return QStringLiteral("The local AI model is not supported outside this computer.");
    case LanguageModelAvailability::notTurnedOn:
        return QStringLiteral("Turn on the local model server at %1 to use this action.")
            .arg(endpoint.serverURL.toDisplayString(QUrl::StripTrailingSlash));
    case LanguageModelAvailability::modelNotInstalled:
        return QStringLiteral("The local AI model %1 is not installed on this computer yet.").arg(endpoint.modelName);
    case LanguageModelAvailability::modelLoading:
        return QStringLiteral("The local AI model is still preparing on this computer.");
    case LanguageModelAvailability::unavailable:
        break;
    }
    return unavailableRightNow;
}

QCoro::Task<Expected<QString>> IntelligenceService::respond(IntelligenceAction action, QString content,
    IntelligenceGenerationSettings settings) const
{
    const IntelligenceService self = *this;
    LanguageModelRequest request {
        .instructions = instructionsText(settings.responseDetail),
        .prompt = prompt(action, content),
        .temperature = clampedTemperature(settings.temperature),
    };
    const Expected<QString> answer = co_await self.m_model->respond(settings.endpoint, std::move(request), self.m_cancellation);
    if (!answer)
        co_return answer;
    co_return normalizeAnswer(*answer, action);
}

bool IntelligenceService::isContextWindowError(const QString& message)
{
    const QString lower = message.toLower();
    const auto has = [&lower](const char* part) { return lower.contains(QLatin1String(part)); };
    return has("exceeded model context window size") || (has("context window") && has("exceed"))
        || (has("context length") && has("exceed")) || (has("token") && has("limit"));
}

bool IntelligenceService::isDocumentClip(const ClipItem& clip)
{
    if (clip.isDeleted())
        return false;
    const QStringList& extensions = documentExtensions();
    for (const ClipRepresentation& representation : clip.representations()) {
        if (representation.role == ClipRepresentationRole::pdf)
            return true;
        if (const auto extension = suggestedExtension(representation); extension && extensions.contains(*extension))
            return true;
    }
    return false;
}

bool IntelligenceService::isImageFileClip(const ClipItem& clip)
{
    const QStringList& extensions = imageExtensions();
    for (const ClipRepresentation& representation : clip.representations()) {
        switch (representation.role) {
        case ClipRepresentationRole::png:
        case ClipRepresentationRole::tiff:
            return true;
        case ClipRepresentationRole::fileURL:
            if (const auto extension = suggestedExtension(representation); extension && extensions.contains(*extension))
                return true;
            break;
        case ClipRepresentationRole::raw:
            if (isImageTypeIdentifier(representation.typeIdentifier))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

const QStringList& IntelligenceService::documentExtensions()
{
    static const QStringList extensions { QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("pptx"),
        QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("rtf"),
        QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("csv"), QStringLiteral("json"),
        QStringLiteral("xml") };
    return extensions;
}

const QStringList& IntelligenceService::imageExtensions()
{
    static const QStringList extensions { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("gif"), QStringLiteral("tiff"),
        QStringLiteral("tif"), QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("avif") };
    return extensions;
}

bool IntelligenceService::hasExtension(const QUrl& fileURL, const QStringList& extensions)
{
    return extensions.contains(QFileInfo(fileURL.path()).suffix().toLower());
}

bool IntelligenceService::isPasswordSourceClip(const ClipItem& clip)
{
    const QLatin1String password("password");
    const std::optional<QString>& identifier = clip.sourceBundleIdentifier();
    return (identifier && identifier->contains(password, Qt::CaseInsensitive))
        || clip.sourceName().contains(password, Qt::CaseInsensitive);
}

bool IntelligenceService::isImageTypeIdentifier(const QString& typeIdentifier)
{
    // Our type identifiers are the MIME types the clipboard offered.
    const QMimeType type = QMimeDatabase().mimeTypeForName(typeIdentifier);
    if (type.isValid()) {
        if (type.name().startsWith(u"image/"))
            return true;
        for (const QString& ancestor : type.allAncestors())
            if (ancestor.startsWith(u"image/"))
                return true;
    }
    const QString lower = typeIdentifier.toLower();
    for (const char* part : { "image", "jpeg", "jpg", "png", "tiff", "heic", "heif", "webp", "gif", "bmp", "avif" })
        if (lower.contains(QLatin1String(part)))
            return true;
    return false;
}

} // namespace vorlen
