#pragma once

#include "model/PayloadVault.h"

#include <QStringList>

namespace vorlen::test {

// Every payload the vault holds, packed or a file, by name and sorted.
inline QStringList storedPayloadNames(const PayloadVault& vault)
{
    QStringList names;
    for (const PayloadVault::StoredFile& file : vault.storedFiles())
        names.append(file.fileName);
    names.sort();
    return names;
}

} // namespace vorlen::test
