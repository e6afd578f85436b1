// Feeds arbitrary bytes to the RTF reader: clipboard RTF comes from any
// application, so no input may crash it, hang it or yield malformed text.
#include "model/TextDecoding.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = vorlen::rtfToPlainText(bytes);
    // Well-formed UTF-16 survives a round trip through UTF-8 unchanged.
    if (QString::fromUtf8(text.toUtf8()) != text)
        std::abort();
    // Also as RTF whatever the prefix: the reader proper, not only its fallback.
    const QByteArray asRtf = QByteArray("{\\rtf1\\ansi ") + bytes;
    const auto document = vorlen::readRtfDocumentText(asRtf);
    if (!document || QString::fromUtf8(document->toUtf8()) != *document)
        std::abort();
    return 0;
}
