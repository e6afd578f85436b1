#pragma once

#include "ai/DocumentWork.h"
#include "ai/IntelligenceAction.h"
#include "ai/IntelligenceResult.h"
#include "ai/ZipEntry.h"
#include "model/UserPreferences.h"
#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "platform/LanguageModel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorlen {

class ClipItem;
class TextRecognizer;

// The settings of one run, copied from the preferences when it starts: a run
// never sees later changes.
struct IntelligenceGenerationSettings {
    AIResponseDetail responseDetail = AIResponseDetail::balanced;
    double temperature = 0.7;
    bool analyzeFullDocuments = true;
    // The model server and model the run talks to.
    LanguageModelEndpoint endpoint;

    static IntelligenceGenerationSettings fromPreferences(const UserPreferences& preferences);
};

// The AI actions' work apart from the application state: which actions suit a
// clip, whether the model can be used, the prompts, long documents in parts
// and the clean-up of answers. A small value; each run makes one with its own
// cancellation. Model calls wait on the server without blocking the main
// thread; chunking and clean-up run on the thread pool.
class IntelligenceService final {
public:
    // Limits in user-perceived characters (extended grapheme clusters).
    static constexpr qsizetype singleCallCharacterLimit = 12'000;
    static constexpr qsizetype chunkCharacterLimit = 9'000;
    static constexpr int chunkCountLimit = 10;

    explicit IntelligenceService(std::shared_ptr<LanguageModel> model, Cancellation cancellation = {});

    // --- Running ------------------------------------------------------------
    // One run on an input: checks, availability, the model call (or the calls
    // of a long document) and the clean-up.
    QCoro::Task<Expected<IntelligenceResult>> run(IntelligenceAction action, QString input, QUuid clipID,
        IntelligenceGenerationSettings settings) const;
    // None when the model can be used, else what the user is told.
    QCoro::Task<std::optional<QString>> userMessage(LanguageModelEndpoint endpoint) const;
    static std::optional<QString> userMessage(LanguageModelAvailability availability,
        const LanguageModelEndpoint& endpoint);
    // One call with a fresh session; the answer normalised.
    QCoro::Task<Expected<QString>> respond(IntelligenceAction action, QString content,
        IntelligenceGenerationSettings settings) const;
    // A document in parts, one call per part and one to merge them.
    QCoro::Task<Expected<QString>> respondToLongDocument(IntelligenceAction action, QString input,
        IntelligenceGenerationSettings settings) const;
    static bool isContextWindowError(const QString& message);

    // --- Which actions suit a clip -------------------------------------------
    static bool isDocumentClip(const ClipItem& clip);
    static bool isImageFileClip(const ClipItem& clip);
    static bool isPasswordSourceClip(const ClipItem& clip);
    static bool isImageTypeIdentifier(const QString& typeIdentifier);
    // Lower-case file name extensions, in the order the catalogue lists them.
    static const QStringList& documentExtensions();
    static const QStringList& imageExtensions();
    // Whether the last component of a URL's path has one of those extensions, in any case.
    static bool hasExtension(const QUrl& fileURL, const QStringList& extensions);

    // --- Inputs from documents and images (IntelligenceServiceInputs.cpp) ---
    // These read files and decode, so they run on worker threads. Files named
    // by clips are read only when they are regular files of at most this size.
    static constexpr qint64 maximumInputFileBytes = 64LL * 1024 * 1024;
    // "210deg, 50%, 40%"; nothing for an invalid colour.
    static std::optional<QString> describeColor(const QColor& color);
    // Non-empty page texts joined by a blank line; nothing when the bytes are
    // no PDF. Pages stop being read when `work` is cancelled.
    static std::optional<QString> pdfText(const QByteArray& bytes, DocumentWork* work = nullptr);
    // The text of a document file by its extension; nothing when it yields none.
    static std::optional<QString> extractDocumentText(const QUrl& fileURL, DocumentWork* work = nullptr);
    // A file URL from a file-URL payload: a URL with the file scheme, "/..." or "~/...".
    static std::optional<QUrl> fileURLFromPayload(const QByteArray& bytes);
    // The first image of the bytes as stored (orientation metadata is not
    // applied), within the reader's allocation limit; a null image when they are none.
    static QImage recognitionImage(const QByteArray& bytes);
    // Recognised lines joined by line feeds, trimmed; empty when the image
    // has no text; nothing when the bytes do not decode to an image.
    static std::optional<QString> recognizeText(const QByteArray& bytes, const TextRecognizer& recognizer);
    static QString recognizeText(const QImage& image, const TextRecognizer& recognizer);

    // --- ZIP archives (IntelligenceServiceZip.cpp) ---------------------------
    // An entry declaring more is skipped; a document stops before its parts
    // pass the second limit in all. Every byte decoded counts against that
    // limit, whatever became of the entry.
    static constexpr qint64 maximumZipEntryBytes = 32LL * 1024 * 1024;
    static constexpr qint64 maximumZipDocumentBytes = 64LL * 1024 * 1024;
    // How much DEFLATE data is decoded between looks at the work's budget and cancellation.
    static constexpr qint64 inflateSliceBytes = 1024 * 1024;
    static std::optional<quint16> readUInt16LE(QByteArrayView bytes, qint64 offset);
    static std::optional<quint32> readUInt32LE(QByteArrayView bytes, qint64 offset);
    static std::optional<qint64> findEndOfCentralDirectory(QByteArrayView bytes);
    // In central-directory order, up to the first header that cannot be read.
    static QList<ZipEntry> readZipEntries(QByteArrayView bytes);
    // Stored or DEFLATE data of one entry; nothing when it cannot be had.
    // The bytes copied or decoded are charged to `work` when given.
    static std::optional<QByteArray> readZipEntryData(const ZipEntry& entry, QByteArrayView bytes,
        DocumentWork* work = nullptr);
    // Raw DEFLATE into `destination`, never past its size; the bytes written.
    // A damaged or truncated stream gives what was decoded before the damage;
    // decoding stops early when `work` is stopped.
    static qint64 inflateZipEntry(QByteArray& destination, QByteArrayView source, DocumentWork* work = nullptr);

    // --- Office documents (IntelligenceServiceOffice.cpp) --------------------
    // Without `work`, a document is read under its own budget of maximumZipDocumentBytes.
    static std::optional<QString> extractDocxText(const QByteArray& bytes, DocumentWork* work = nullptr);
    static std::optional<QString> extractPptxText(const QByteArray& bytes, DocumentWork* work = nullptr);
    // The run text of the archive's parts whose path `usesPath` accepts, in
    // archive order, joined by blank lines; nothing when there is none.
    static std::optional<QString> extractZipXMLText(const QByteArray& bytes,
        const std::function<bool(const QString&)>& usesPath, DocumentWork* work = nullptr);
    // The w:t and a:t runs of one XML part, entities decoded, joined by
    // spaces. Looks at each character a bounded number of times, counted in
    // `work`, and stops when it is cancelled.
    static QString extractXMLRunText(QStringView xml, DocumentWork* work = nullptr);

    // --- Prompts (IntelligenceServicePrompts.cpp) ----------------------------------
    // The session's instructions for a detail level.
    static QString instructionsText(AIResponseDetail detail);
    static QString formattingRule(IntelligenceAnswerFormat format);
    // The action's sentence, its formatting rule and the content.
    static QString prompt(IntelligenceAction action, const QString& content);
    // Into 0...2.
    static double clampedTemperature(double temperature);
    static QString normalizeAnswer(const QString& answer, IntelligenceAction action);

    // --- Long documents (IntelligenceServiceChunking.cpp) --------------------
    static QStringList chunkDocument(const QString& text);
    static QStringList splitText(qsizetype maximumLength, const QString& text);
    // Counts and cuts in user-perceived characters.
    static qsizetype characterCount(const QString& text);
    static QString prefix(const QString& text, qsizetype characters);
    static QString partContent(qsizetype part, qsizetype partCount, const QString& chunk);
    static QString mergeContent(const QStringList& partAnswers);

    // --- Clean-up (IntelligenceServiceCleanup.cpp) ---------------------------
    static QString cleanAnswer(const QString& answer, IntelligenceAction action);
    static QString cleanBulletAnswer(const QString& text);
    static QString cleanSingleLineAnswer(const QString& text);
    static QString cleanParagraphAnswer(const QString& text);
    static QString cleanTagsAnswer(const QString& text);
    static QString cleanPaletteAnswer(const QString& text);
    static QString cleanCSSAnswer(const QString& text);

private:
    std::shared_ptr<LanguageModel> m_model;
    Cancellation m_cancellation;
};

} // namespace vorlen
