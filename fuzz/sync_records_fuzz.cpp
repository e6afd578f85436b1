// Sync records arrive from files other machines wrote into the sync folder.
// Reading them must never crash, and whatever reads writes back in the one
// canonical form: read again it is the same value, written again the same bytes.
#include "sync/CloudChunk.h"
#include "sync/CloudClip.h"
#include "sync/CloudEnvelope.h"
#include "sync/CloudFolder.h"
#include "sync/CloudLegacyDeletion.h"
#include "sync/CloudWireValues.h"
#include "sync/DriveSnapshot.h"

#include <cstdint>
#include <cstdlib>

namespace {

template <class T>
void checkCanonical(const QByteArray& bytes)
{
    const vorlen::Expected<T> read = vorlen::decodeSortedJSON<T>(bytes);
    if (!read)
        return;
    const vorlen::Expected<QByteArray> written = vorlen::encodeSortedJSONValue(*read);
    if (!written)
        std::abort();
    const vorlen::Expected<T> reread = vorlen::decodeSortedJSON<T>(*written);
    if (!reread || !(*reread == *read))
        std::abort();
    if (vorlen::encodeSortedJSONValue(*reread) != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkCanonical<vorlen::CloudEnvelope>(bytes);
    checkCanonical<vorlen::CloudClip>(bytes);
    checkCanonical<vorlen::CloudFolder>(bytes);
    checkCanonical<vorlen::CloudLegacyDeletion>(bytes);
    checkCanonical<vorlen::CloudChunk>(bytes);
    // The files of the sync folder, once opened, are read the same way.
    checkCanonical<vorlen::DriveOperation>(bytes);
    checkCanonical<vorlen::DriveSnapshot>(bytes);
    if (const vorlen::Expected<vorlen::DriveSnapshot> snapshot = vorlen::decodeSortedJSON<vorlen::DriveSnapshot>(bytes))
        (void)snapshot->validate(snapshot->writer + QStringLiteral(".json"));
    (void)vorlen::DriveBlobName::split(QString::fromUtf8(bytes));
    // The body inside an envelope is read the same way.
    if (const vorlen::Expected<vorlen::CloudEnvelope> envelope = vorlen::CloudEnvelope::decode(bytes)) {
        checkCanonical<vorlen::CloudClip>(envelope->body);
        checkCanonical<vorlen::CloudFolder>(envelope->body);
    }
    return 0;
}
