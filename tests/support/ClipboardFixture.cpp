/*
 * Turns a recorded clipboard on disk into a pasteboard item for tests. load reads a folder's
 * manifest.json and the dump files it lists; makeItem then offers the recorded targets with those
 * bytes.
 */
#include "support/ClipboardFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vorlen::test {

QString ClipboardFixture::directory()
{
    return QDir(QStringLiteral(VORLEN_FIXTURES_DIR)).filePath(QStringLiteral("clipboard"));
}

// Gives nothing when the manifest cannot be opened or is no JSON object, or when a single dump
// cannot be read, so a fixture is never half loaded. Absent manifest fields just stay empty.
std::optional<ClipboardFixture> ClipboardFixture::load(const QString& name)
{
    const QDir folder(QDir(directory()).filePath(name));
    QFile manifestFile(folder.filePath(QStringLiteral("manifest.json")));
    if (!manifestFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(manifestFile.readAll());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject manifest = document.object();

    ClipboardFixture fixture;
    fixture.name = name;
    fixture.app = manifest.value(QStringLiteral("app")).toString();
    fixture.action = manifest.value(QStringLiteral("action")).toString();
    for (const QJsonValue& target : manifest.value(QStringLiteral("targets_offered")).toArray())
        fixture.targetsOffered.append(target.toString());
    for (const QJsonValue& entry : manifest.value(QStringLiteral("targets")).toArray()) {
        const QJsonObject object = entry.toObject();
        QFile dump(folder.filePath(object.value(QStringLiteral("file")).toString()));
        if (!dump.open(QIODevice::ReadOnly))
            return std::nullopt;
        // Keyed by target, so a target listed twice keeps its last dump.
        fixture.dumps.insert(object.value(QStringLiteral("target")).toString(), dump.readAll());
    }
    return fixture;
}

std::shared_ptr<MemoryPasteboardItem> ClipboardFixture::makeItem() const
{
    auto item = std::make_shared<MemoryPasteboardItem>();
    // Follows the offered list and its order; a dump whose target was not offered is left out.
    for (const QString& target : targetsOffered) {
        const auto dump = dumps.constFind(target);
        // An offered target without a dump, or with an empty one, is still announced but has no
        // data.
        if (dump == dumps.constEnd() || dump->isEmpty())
            item->addEntry(target, std::nullopt);
        else
            item->addEntry(target, *dump);
    }
    return item;
}

} // namespace vorlen::test
