// Feeds arbitrary bytes to the HTML reader: clipboard HTML comes from any
// application, so no input may crash it, hang it or yield malformed text.
#include "model/HtmlReader.h"
#include "model/TextDecoding.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = vorlen::htmlToPlainText(bytes);
    // Well-formed UTF-16 survives a round trip through UTF-8 unchanged.
    if (QString::fromUtf8(text.toUtf8()) != text)
        std::abort();
    // The reader proper on the bytes as Latin-1, whatever encoding they name:
    // it never writes more than a few characters for each one it reads.
    const QString latin1 = QString::fromLatin1(bytes);
    const QString read = vorlen::HtmlReader::documentText(latin1);
    if (read.size() > 2 * latin1.size() + 2 || QString::fromUtf8(read.toUtf8()) != read)
        std::abort();
    return 0;
}
