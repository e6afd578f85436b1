// State files are written into the sync folder by the other machines, or by
// anyone who can write there. Reading one must never crash, a file accepted
// must hold only valid operations, and what is accepted reads back the same
// once written again. The input is tried as it stands (as a file of the
// folder) and sealed under the reader's key (so the JSON inside is reached).
#include "sync/CloudWireValues.h"
#include "sync/DriveKeys.h"
#include "sync/DriveSnapshot.h"

#include <cstdint>
#include <cstdlib>

namespace {

const QString writerFile = QStringLiteral("6F1C0E52-3C55-4B59-9E55-0D3B1D6A0C11.json");

void readAs(const QByteArray& sealed, const QString& fileName, const vorlen::DriveKeys& keys)
{
    const vorlen::Expected<vorlen::DriveSnapshot> snapshot = vorlen::DriveSnapshot::openFile(sealed, fileName, keys);
    if (!snapshot)
        return;
    if (!vorlen::DriveSnapshot::isStateFileName(fileName) || snapshot->writer + QStringLiteral(".json") != fileName)
        std::abort();
    for (const vorlen::DriveOperation& operation : snapshot->operations) {
        if (!operation.validate())
            std::abort();
    }
    const vorlen::Expected<QByteArray> written = vorlen::encodeSortedJSONValue(*snapshot);
    if (!written)
        std::abort();
    const vorlen::Expected<vorlen::DriveSnapshot> again = vorlen::DriveSnapshot::openFile(vorlen::sealDriveRecordFile(keys, *written), fileName, keys);
    if (!again || !(*again == *snapshot))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const vorlen::DriveKeys keys(QByteArray(32, '\x42'), { QByteArray(32, '\x17') });
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)vorlen::DriveSnapshot::isStateFileName(QString::fromUtf8(bytes));
    readAs(bytes, writerFile, keys);
    const QByteArray sealed = vorlen::sealDriveRecordFile(keys, bytes);
    readAs(sealed, writerFile, keys);
    readAs(sealed, writerFile.toLower(), keys);
    return 0;
}
