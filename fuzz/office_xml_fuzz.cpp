// Feeds arbitrary text to the scanner of office XML runs: it must end on any
// input, never recurse with the input's length, and give trimmed text.
#include "ai/OfficeDocumentText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString xml = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = vorlen::extractXMLRunText(xml);
    if (text != text.trimmed() || text.contains(QLatin1String("  ")))
        std::abort();
    return 0;
}
