// Feeds arbitrary bytes to the ZIP reader and the office readers over it:
// files named by clips can be anything, so no archive may crash them, read
// outside its bytes or make them allocate beyond their limits.
#include "ai/OfficeDocumentText.h"
#include "ai/ZipArchive.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of its own, so that a read past the end meets the sanitizer.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const vorlen::ZipEntry& entry : vorlen::readZipEntries(bytes)) {
        const std::optional<QByteArray> content = vorlen::readZipEntryData(entry, bytes);
        if (content && content->size() > std::max(entry.compressedSize, entry.uncompressedSize))
            std::abort();
        if (content && content->size() > vorlen::maximumZipEntryBytes)
            std::abort();
    }
    (void)vorlen::extractDocxText(bytes);
    (void)vorlen::extractPptxText(bytes);
    return 0;
}
