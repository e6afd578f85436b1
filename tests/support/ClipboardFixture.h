#pragma once

#include "support/MemoryPasteboard.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vorlen::test {

// One real copy from a Linux application, dumped target by target under
// <fixtures>/clipboard/<name>/: manifest.json lists the targets in the order
// the owner offered them and, for each dumped target, its .bin file. Targets
// offered but not dumped (TARGETS, MULTIPLE, ...) and empty dumps (targets the
// owner listed but refused) read as nothing, as they do from the real owner.
struct ClipboardFixture {
    QString name;
    QString app;
    QString action;
    QStringList targetsOffered;
    QHash<QString, QByteArray> dumps;

    // The fixture folder <VORLEN_FIXTURES_DIR>/clipboard.
    static QString directory();
    // Nothing when the folder or its manifest is missing or unreadable.
    static std::optional<ClipboardFixture> load(const QString& name);

    // A fresh item (with an empty read log) offering the targets in order.
    std::shared_ptr<MemoryPasteboardItem> makeItem() const;
    // The dumped bytes of a target; empty when it was not dumped.
    QByteArray bytes(const QString& target) const { return dumps.value(target); }
};

} // namespace vorlen::test
