/*
 * Turns a clip into the text an action works on, by one of five routes chosen from the input
 * source. Store access stays in the coroutines, while file reading, decoding and recognition go to
 * a shared thread pool as lambdas that hold their own copies of what they need. After a wait,
 * isStopped is checked before the payload reference is used again, because the store may have gone
 * meanwhile. The document and image routes try candidates in turn and fall back to the plain text;
 * link and color input is put together without waiting.
 */
#include "ai/IntelligenceInputs.h"

#include "ai/ClipSuitability.h"
#include "ai/InputReading.h"
#include "ai/ZipArchive.h"
#include "model/ClipItem.h"
#include "model/ColorHelpers.h"
#include "platform/RegularFile.h"
#include "platform/TextRecognizer.h"
#include "store/ClipPayloadAccess.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace vorlen {

namespace {

using Role = ClipRepresentationRole;

// A png or tiff role is enough by itself; a raw representation counts only when its type
// identifier names an image.
bool isImageCandidate(const ClipRepresentation& representation)
{
    return representation.role == Role::png || representation.role == Role::tiff
        || (representation.role == Role::raw && isImageTypeIdentifier(representation.typeIdentifier));
}

// Runs on a worker. A file that gives no bytes becomes a null image, which imageForRecognition
// takes as a reason to try the next candidate.
QImage imageOfFile(const QUrl& fileURL)
{
    const std::optional<QByteArray> bytes
        = readRegularFile(fileURL.toLocalFile(), maximumInputFileBytes);
    if (!bytes)
        return {};
    return recognitionImage(*bytes);
}

} // namespace

// The store is held through a QPointer, which turns null when the store is destroyed. The payloads
// are a plain reference that cannot tell, so m_store has to be checked before each use of them.
IntelligenceInputs::IntelligenceInputs(ClipPayloadAccess& payloads, const PublishedClips& store,
    std::shared_ptr<const TextRecognizer> recognizer, Cancellation cancellation)
    : m_payloads(payloads)
    , m_store(&store)
    , m_recognizer(std::move(recognizer))
    , m_cancellation(std::move(cancellation))
{
}

QThreadPool& IntelligenceInputs::workers()
{
    // Built on the first call and shared by all builders. The pool is never deleted, so no
    // destructor waits for a running step when the program exits.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        // Loading the recognition model costs more than reading a screenshot:
        // a thread, and the engine it holds, outlives a few idle minutes.
        made->setExpiryTimeout(5 * 60 * 1000);
        return made;
    }();
    return *pool;
}

bool IntelligenceInputs::isStopped() const
{
    return !m_store || m_cancellation.isCancelled();
}

std::function<bool()> IntelligenceInputs::cancellationProbe() const
{
    // The cancellation itself belongs to the main thread; a worker reads a flag it sets.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    Cancellation cancellation = m_cancellation;
    // The flag is shared by this callback and the returned probe, so it outlives the builder if a
    // worker still holds the probe. Relaxed order is enough because no other data is passed
    // through the flag.
    cancellation.onCancel([cancelled] { cancelled->store(true, std::memory_order_relaxed); });
    return [cancelled] { return cancelled->load(std::memory_order_relaxed); };
}

QString IntelligenceInputs::plainText(const ClipItem& clip) const
{
    return m_store ? m_payloads.plainText(clip) : QString();
}

std::optional<QUrl> IntelligenceInputs::fileURL(const ClipRepresentation& representation, const QStringList& extensions) const
{
    // The role is tested first, so payload bytes are read only for file URLs.
    if (!m_store || representation.role != Role::fileURL)
        return std::nullopt;
    const Expected<QByteArray> bytes = m_payloads.payloadData(representation);
    if (!bytes)
        return std::nullopt;
    std::optional<QUrl> url = fileURLFromPayload(*bytes);
    if (!url || !hasExtension(*url, extensions))
        return std::nullopt;
    return url;
}

// The coroutines copy the builder before they first wait: the caller's object
// may be gone when they resume. Futures are bound to names before they are
// awaited (g++ 12 mishandles temporaries in co_await expressions).

QCoro::Task<QString> IntelligenceInputs::build(IntelligenceInputSource source, ClipItemPtr clip) const
{
    // The runner calls build on a temporary, which is destroyed while this coroutine may still be
    // waiting; from here on only the copy in the coroutine's frame is used.
    const IntelligenceInputs self = *this;
    switch (source) {
    case IntelligenceInputSource::document: {
        QCoro::Task<QString> input = self.documentInput(clip);
        co_return co_await std::move(input);
    }
    case IntelligenceInputSource::imageText: {
        QCoro::Task<QString> input = self.imageInput(clip);
        co_return co_await std::move(input);
    }
    case IntelligenceInputSource::link:
        co_return self.linkInput(*clip);
    case IntelligenceInputSource::color:
        co_return self.colorInput(*clip);
    case IntelligenceInputSource::plainText:
        break;
    }
    co_return self.plainText(*clip);
}

QCoro::Task<QString> IntelligenceInputs::documentInput(ClipItemPtr clip) const
{
    const IntelligenceInputs self = *this;
    const QList<ClipRepresentation> representations = clip->representations();

    // Only the first PDF counts.
    for (const ClipRepresentation& representation : representations) {
        if (representation.role != Role::pdf)
            continue;
        // The bytes are fetched here, before the worker starts, and the lambda keeps its own
        // QByteArray. The probe is likewise made on this thread, when the capture is evaluated.
        const Expected<QByteArray> bytes = self.m_payloads.payloadData(representation);
        if (bytes) {
            QFuture<std::optional<QString>> reading
                = QtConcurrent::run(&workers(), [pdf = *bytes, cancelled = self.cancellationProbe()] {
                      DocumentWork work(DocumentWork::unlimited, cancelled);
                      return pdfText(pdf, &work);
                  });
            const std::optional<QString> text = co_await reading;
            // Checked before the text is used, so a cancelled build gives the empty text even if
            // the PDF was read to its end.
            if (self.isStopped())
                co_return QString();
            if (text && !text->isEmpty())
                co_return *text;
        }
        // Leaves the loop whether or not the first PDF gave text: with two PDFs and an empty first
        // one, the search goes on to the document files, not to the second PDF.
        break;
    }

    for (const ClipRepresentation& representation : representations) {
        if (self.isStopped())
            co_return QString();
        const std::optional<QUrl> url = self.fileURL(representation, documentExtensions());
        if (!url)
            continue;
        QFuture<std::optional<QString>> reading
            = QtConcurrent::run(&workers(), [file = *url, cancelled = self.cancellationProbe()] {
                  // Unlike the PDF's unlimited work, reading a document file has a byte budget as
                  // well as the cancellation probe.
                  DocumentWork work(maximumZipDocumentBytes, cancelled);
                  return extractDocumentText(file, &work);
              });
        const std::optional<QString> text = co_await reading;
        if (self.isStopped())
            co_return QString();
        if (text && !text->isEmpty())
            co_return *text;
    }
    co_return self.plainText(*clip);
}

QCoro::Task<QImage> IntelligenceInputs::imageForRecognition(ClipItemPtr clip) const
{
    const IntelligenceInputs self = *this;
    const QList<ClipRepresentation> representations = clip->representations();

    for (const ClipRepresentation& representation : representations) {
        if (self.isStopped())
            co_return QImage();
        if (!isImageCandidate(representation))
            continue;
        const Expected<QByteArray> bytes = self.m_payloads.payloadData(representation);
        if (!bytes)
            continue;
        // Decoding gets no probe, so a cancelled run lets it finish. The image may then still be
        // returned, and imageInput drops it at its own isStopped check.
        QFuture<QImage> decoding
            = QtConcurrent::run(&workers(), [data = *bytes] { return recognitionImage(data); });
        QImage image = co_await decoding;
        if (!image.isNull())
            co_return image;
    }

    // Reached only when no image representation decoded. The stop check opens each turn because
    // fileURL reads a payload from the store.
    for (const ClipRepresentation& representation : representations) {
        if (self.isStopped())
            co_return QImage();
        const std::optional<QUrl> url = self.fileURL(representation, imageExtensions());
        if (!url)
            continue;
        QFuture<QImage> decoding = QtConcurrent::run(&workers(), [file = *url] { return imageOfFile(file); });
        QImage image = co_await decoding;
        if (!image.isNull())
            co_return image;
    }
    co_return QImage();
}

QCoro::Task<QString> IntelligenceInputs::imageInput(ClipItemPtr clip) const
{
    const IntelligenceInputs self = *this;
    QCoro::Task<QImage> finding = self.imageForRecognition(clip);
    const QImage image = co_await std::move(finding);
    if (self.isStopped())
        co_return QString();
    if (image.isNull())
        co_return self.plainText(*clip);
    // Only the first decodable image is read; no text in it is an answer too.
    QFuture<QString> recognition = QtConcurrent::run(&workers(),
        [image, recognizer = self.m_recognizer] { return recognizeText(image, *recognizer); });
    // The worker's lambda shares ownership of the recognizer, so it stays alive until recognition
    // ends even if its other owners are gone.
    const QString text = co_await recognition;
    if (self.isStopped())
        co_return QString();
    co_return text.isEmpty() ? noReadableTextMessage : text;
}

QString IntelligenceInputs::linkInput(const ClipItem& clip) const
{
    // The three values go in through one arg call, which replaces the markers in a single pass: a
    // clip text that itself contains %2 is left as it is.
    return QStringLiteral("URL or link text:\n%1\n\nSaved title:\n%2\n\nSaved detail:\n%3")
        .arg(plainText(clip), clip.previewTitle(), clip.previewSubtitle());
}

QString IntelligenceInputs::colorInput(const ClipItem& clip) const
{
    const QString text = plainText(clip);
    std::optional<QColor> color = parseColor(text);
    // The title is a second chance for a clip whose text does not parse as a color.
    if (!color)
        color = parseColor(clip.previewTitle());
    std::optional<QString> hex;
    std::optional<QString> hsl;
    if (color) {
        hex = hexString(*color);
        hsl = describeColor(*color);
    }
    // When neither text nor title parses, the trimmed text stands in for the hex value: the text "
    // teal-ish " would give "HEX: teal-ish" and "HSL: Unknown", while the last line keeps the
    // spaces.
    return QStringList { QStringLiteral("Color:"), QStringLiteral("HEX: ") + hex.value_or(text.trimmed()),
        QStringLiteral("HSL: ") + hsl.value_or(QStringLiteral("Unknown")),
        QStringLiteral("Original clipboard value: ") + text }
        .join(u'\n');
}

} // namespace vorlen
