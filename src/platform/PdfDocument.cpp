/*
 * Forwards both ways of opening a PDF to functions looked up by name in a module loaded on first
 * use, and hands the raw pointer they return to a unique_ptr that owns it.
 */
#include "platform/PdfDocument.h"

#include "platform/LateLibrary.h"

namespace vorlen {

namespace {

LateLibrary& pdfModule()
{
    static LateLibrary module(QStringLiteral("vorlen-pdf"));
    return module;
}

} // namespace

std::unique_ptr<PdfDocument> PdfDocument::load(const QByteArray& bytes)
{
    using Load = PdfDocument*(const QByteArray&);
    // The lookup runs once per process, so a null result stays and later calls return null too.
    static Load* const loadBytes = pdfModule().entry<Load>("vorlenLoadPdfFromBytes");
    if (!loadBytes || bytes.isEmpty())
        return nullptr;
    return std::unique_ptr<PdfDocument>(loadBytes(bytes));
}

std::unique_ptr<PdfDocument> PdfDocument::load(QIODevice* device)
{
    using Load = PdfDocument*(QIODevice*);
    static Load* const loadDevice = pdfModule().entry<Load>("vorlenLoadPdfFromDevice");
    if (!loadDevice || !device)
        return nullptr;
    return std::unique_ptr<PdfDocument>(loadDevice(device));
}

} // namespace vorlen
