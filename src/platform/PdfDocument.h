#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>

class QIODevice;

namespace vorlen {

// A PDF document, read by poppler on any thread. poppler and the libraries it
// pulls in are the module "vorlen-pdf", loaded at the first document: a run
// that meets no PDF never loads them. Damaged documents are expected (clips
// and files come from anywhere), so poppler's parse messages are silenced.
class PdfDocument {
public:
    // Null when the input is no PDF, is locked by a password, or the module
    // cannot be loaded (which is logged once). A document read from a device
    // reads it for as long as it lives: the caller keeps the device open.
    static std::unique_ptr<PdfDocument> load(const QByteArray& bytes);
    static std::unique_ptr<PdfDocument> load(QIODevice* device);

    virtual ~PdfDocument() = default;
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    virtual int pageCount() const = 0;
    // The text of a page; empty when the page cannot be read.
    virtual QString pageText(int index) const = 0;
    // A page's size in points; empty when the page cannot be read.
    virtual QSizeF pageSize(int index) const = 0;
    // A page drawn antialiased at `pixelsPerPoint`, cut to `pixels` from its
    // top left corner; null when the page cannot be drawn.
    virtual QImage renderPage(int index, double pixelsPerPoint, QSize pixels) const = 0;

protected:
    PdfDocument() = default;
};

} // namespace vorlen
