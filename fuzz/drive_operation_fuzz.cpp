// Operation files are dropped into the sync folder by other programs, or by
// anyone who can write there. Reading one must never crash, an operation
// accepted must be valid, and it reads back the same once written again.
// The input is tried as it stands (as a file of the folder) and sealed under
// the reader's key (so the JSON inside is reached).
#include "sync/CloudWireValues.h"
#include "sync/DriveKeys.h"
#include "sync/DriveSnapshot.h"

#include <cstdint>
#include <cstdlib>

namespace {

void read(const QByteArray& sealed, const vorlen::DriveKeys& keys)
{
    const vorlen::Expected<vorlen::DriveOperation> operation = vorlen::DriveOperation::openFile(sealed, keys);
    if (!operation)
        return;
    if (!operation->validate())
        std::abort();
    const vorlen::Expected<QByteArray> written = vorlen::encodeSortedJSONValue(*operation);
    if (!written)
        std::abort();
    const vorlen::Expected<vorlen::DriveOperation> again = vorlen::DriveOperation::openFile(vorlen::sealDriveRecordFile(keys, *written), keys);
    if (!again || !(*again == *operation))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const vorlen::DriveKeys keys(QByteArray(32, '\x42'), { QByteArray(32, '\x17') });
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)vorlen::DriveOperation::isOperationFileName(QString::fromUtf8(bytes));
    read(bytes, keys);
    read(vorlen::sealDriveRecordFile(keys, bytes), keys);
    return 0;
}
