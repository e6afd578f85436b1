// Feeds arbitrary bytes to the ZIP reader and the office readers over it:
// files named by clips can be anything, so no archive may crash them, read
// outside its bytes or make them allocate beyond their limits.
#include "ai/IntelligenceService.h"

#include <cstdint>
#include <cstdlib>

using vorlen::IntelligenceService;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of its own, so that a read past the end meets the sanitizer.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const vorlen::ZipEntry& entry : IntelligenceService::readZipEntries(bytes)) {
        const std::optional<QByteArray> content = IntelligenceService::readZipEntryData(entry, bytes);
        if (content && content->size() > std::max(entry.compressedSize, entry.uncompressedSize))
            std::abort();
        if (content && content->size() > IntelligenceService::maximumZipEntryBytes)
            std::abort();
    }
    (void)IntelligenceService::extractDocxText(bytes);
    (void)IntelligenceService::extractPptxText(bytes);
    return 0;
}
