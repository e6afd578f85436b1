// The module "vorlen-pdf": PDF documents through poppler.
#include "platform/PdfDocument.h"

#include <QIODevice>
#include <poppler-qt6.h>

#include <mutex>

namespace vorlen {

namespace {

// Owns one opened document and fetches the page anew for each question. A page that cannot be had
// gives an empty text, size or image.
class PopplerPdfDocument final : public PdfDocument {
public:
    explicit PopplerPdfDocument(std::unique_ptr<Poppler::Document> document)
        : m_document(std::move(document))
    {
        m_document->setRenderHint(Poppler::Document::Antialiasing, true);
        m_document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    }

    static std::unique_ptr<PdfDocument> adopt(std::unique_ptr<Poppler::Document> document)
    {
        // Checked before construction, because the constructor uses the document at once. A
        // document still locked by a password is given up here, as if it had not loaded.
        if (!document || document->isLocked())
            return nullptr;
        return std::make_unique<PopplerPdfDocument>(std::move(document));
    }

    int pageCount() const override { return m_document->numPages(); }

    QString pageText(int index) const override
    {
        const std::unique_ptr<Poppler::Page> page = pageAt(index);
        // An empty rectangle stands for the whole page.
        return page ? page->text(QRectF()) : QString();
    }

    QSizeF pageSize(int index) const override
    {
        const std::unique_ptr<Poppler::Page> page = pageAt(index);
        return page ? page->pageSizeF() : QSizeF();
    }

    QImage renderPage(int index, double pixelsPerPoint, QSize pixels) const override
    {
        const std::unique_ptr<Poppler::Page> page = pageAt(index);
        if (!page)
            return {};
        // A point is 1/72 inch, so 2 pixels per point means 144 dpi, and a page of 612 x 792
        // points fills 1224 x 1584 pixels. `pixels` only sets the area taken from the top left
        // corner; it does not scale the page.
        const double dpi = 72.0 * pixelsPerPoint;
        return page->renderToImage(dpi, dpi, 0, 0, pixels.width(), pixels.height());
    }

private:
    std::unique_ptr<Poppler::Page> pageAt(int index) const
    {
        if (index < 0 || index >= m_document->numPages())
            return nullptr;
        return m_document->page(index);
    }

    std::unique_ptr<Poppler::Document> m_document;
};

void silencePopplerMessages()
{
    // The handler is set for the whole process, and call_once keeps loads on several threads from
    // setting it at the same time.
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) { }, QVariant()); });
}

} // namespace

} // namespace vorlen

extern "C" Q_DECL_EXPORT vorlen::PdfDocument* vorlenLoadPdfFromBytes(const QByteArray& bytes)
{
    vorlen::silencePopplerMessages();
    // release() hands the document to the caller, who has to delete it; null means that it could
    // not be opened or is locked.
    return vorlen::PopplerPdfDocument::adopt(Poppler::Document::loadFromData(bytes)).release();
}

extern "C" Q_DECL_EXPORT vorlen::PdfDocument* vorlenLoadPdfFromDevice(QIODevice* device)
{
    vorlen::silencePopplerMessages();
    // Poppler reads from the device as it needs data and does not take it over, so the device has
    // to outlive the document.
    return vorlen::PopplerPdfDocument::adopt(Poppler::Document::load(device)).release();
}
