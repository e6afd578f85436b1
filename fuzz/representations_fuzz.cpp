// A clip row's list of representations is read from the database file, in
// the compact CBOR form this build writes or the JSON list earlier builds
// left. A damaged or hostile file must never crash the reading, and a list
// that reads survives both forms unchanged: converting a row never loses or
// alters a payload's name, size or type.
#include "model/ClipRepresentation.h"

#include <cstdint>
#include <cstdlib>

namespace {

void expectReadsAs(const QByteArray& bytes, const QList<vorlen::ClipRepresentation>& expected)
{
    const std::optional<QList<vorlen::ClipRepresentation>> read = vorlen::decodeRepresentations(bytes);
    if (!read || *read != expected)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QList<vorlen::ClipRepresentation>> representations = vorlen::decodeRepresentations(bytes);
    if (!representations) {
        // What cannot be read is kept as it stands, in either direction.
        if (vorlen::storedRepresentationsForm(bytes) != bytes || vorlen::jsonRepresentationsForm(bytes) != bytes)
            std::abort();
        return 0;
    }
    expectReadsAs(vorlen::encodeStoredRepresentations(*representations), *representations);
    expectReadsAs(vorlen::encodeRepresentations(*representations), *representations);
    expectReadsAs(vorlen::storedRepresentationsForm(bytes), *representations);
    expectReadsAs(vorlen::jsonRepresentationsForm(bytes), *representations);
    return 0;
}
