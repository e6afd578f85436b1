// Feeds hostile clipboard contents to the parser. An input is a few records,
// each one target of a clipboard item: [target index][length, 2 bytes big
// endian][bytes]. A target index with its high bit set starts a new item.
// The first byte picks the size limit, so both the keeping and the skipping
// paths are reached. Whatever comes in, the parser must not crash, must
// describe what it sealed truthfully, and must leave no file behind on error.
#include "capture/ClipboardParser.h"
#include "model/PayloadVault.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace vorlen;

class FuzzItem final : public PasteboardItem {
public:
    QStringList types() const override
    {
        QStringList result;
        for (const auto& entry : entries)
            result.append(entry.first);
        return result;
    }
    std::optional<QByteArray> data(const QString& type) override
    {
        for (const auto& entry : entries) {
            if (entry.first == type)
                return entry.second;
        }
        return std::nullopt;
    }
    std::vector<std::pair<QString, QByteArray>> entries;
};

constexpr std::array<const char*, 22> targets {
    "UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "text/html", "text/rtf", "text/uri-list",
    "x-special/gnome-copied-files", "image/png", "image/tiff", "image/jpeg", "image/bmp", "image/gif", "image/webp",
    "application/pdf", "image/svg+xml", "application/x-color", "application/octet-stream", "TARGETS",
    "chromium/x-source-url", "text/plain;charset=utf-16", "com.figma.node",
};

struct Fixture {
    QTemporaryDir directory;
    std::shared_ptr<PayloadVault> vault;
    Fixture()
    {
        PayloadVault::Options options;
        options.payloadsDirectory = directory.filePath(QStringLiteral("Payloads"));
        options.keyData = QByteArray(PayloadVault::keyLength, '\x42');
        vault = PayloadVault::create(nullptr, options).value();
    }
    // Through the vault: small payloads are not files of their own.
    QStringList files() const
    {
        QStringList names;
        for (const PayloadVault::StoredFile& file : vault->storedFiles())
            names.append(file.fileName);
        return names;
    }
    void clear() const
    {
        for (const QString& name : files())
            (void)vault->remove(name);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture fixture;
    if (size == 0)
        return 0;
    static constexpr std::array<qint64, 4> limits { 50'000'000, 4096, 64, 1 };
    ClipboardParser parser(fixture.vault, limits[data[0] % limits.size()]);

    std::vector<std::shared_ptr<PasteboardItem>> items;
    auto current = std::make_shared<FuzzItem>();
    size_t at = 1;
    while (at + 3 <= size && items.size() < 4) {
        const uint8_t index = data[at];
        const size_t length = std::min<size_t>((size_t(data[at + 1]) << 8) | data[at + 2], size - at - 3);
        at += 3;
        if ((index & 0x80) && !current->entries.empty()) {
            items.push_back(current);
            current = std::make_shared<FuzzItem>();
        }
        current->entries.emplace_back(QString::fromLatin1(targets[(index & 0x7F) % targets.size()]),
            QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(length)));
        at += length;
    }
    if (!current->entries.empty())
        items.push_back(current);

    const auto result = parser.parse(items, SourceApplication {});
    if (!result) {
        if (!fixture.files().isEmpty())
            std::abort();
    } else if (*result) {
        const ParsedClip& clip = **result;
        if (clip.fingerprint.value.size() != 64 || clip.previewTitle.isEmpty() || clip.representations.isEmpty()
            || clip.payloadByteCount < 0)
            std::abort();
        // A short payload is held for its clip's row rather than written.
        const auto written = std::count_if(clip.representations.cbegin(), clip.representations.cend(),
            [](const ClipRepresentation& representation) { return !representation.payload.isHeld(); });
        if (fixture.files().size() != written)
            std::abort();
        for (const ClipRepresentation& representation : clip.representations) {
            const auto bytes = fixture.vault->payloadData(representation.payload);
            if (!bytes || bytes->size() != representation.payload.byteCount)
                std::abort();
        }
    } else if (!fixture.files().isEmpty()) {
        std::abort();
    }
    fixture.clear();
    return 0;
}
