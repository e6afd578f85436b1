#pragma once

#include "model/PayloadVault.h"
#include "platform/MemoryDefaultsStore.h"
#include "previews/MapTileSource.h"
#include "support/previews/LoopbackWeb.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace vorlen::test {

// A tile server on loopback for map tests: /tiles/<z>/<x>/<y>.png answers a
// 256-pixel PNG in a colour of its own per tile with a pale cross on it, so a
// drawn map shows where each tile landed. `template` is the URL template to
// put into the defaults.
class FakeTileServer final {
public:
    FakeTileServer()
    {
        web.server.setResponder([](const FakeHttpServer::Request& request) {
            const QStringList parts = request.path.section(u'?', 0, 0).split(u'/', Qt::SkipEmptyParts);
            if (parts.size() != 4 || parts[0] != QLatin1String("tiles") || !parts[3].endsWith(QLatin1String(".png")))
                return FakeHttpServer::Response { 404, "no such tile", "text/plain" };
            return FakeHttpServer::Response { 200, tilePng(parts[2].toInt(), parts[3].chopped(4).toInt()), "image/png" };
        });
        defaults.setString(MapTileSource::tileURLTemplateKey, urlTemplate());
    }

    QString urlTemplate() const
    {
        return web.url(QStringLiteral("/tiles/")).toString() + QStringLiteral("{z}/{x}/{y}.png");
    }
    // Tile requests so far.
    int tileRequests() const { return int(web.server.requests().size()); }

    static QColor tileColor(int x, int y)
    {
        return QColor(QColor::fromHsv((x * 47 + y * 91) % 360, 90, 235).rgb());
    }
    static QByteArray tilePng(int x, int y)
    {
        QImage tile(MapTileSource::tileSize, MapTileSource::tileSize, QImage::Format_RGB32);
        tile.fill(tileColor(x, y));
        QPainter painter(&tile);
        painter.setPen(QPen(QColor(255, 255, 255, 160), 6));
        painter.drawLine(0, 128, 256, 128);
        painter.drawLine(128, 0, 128, 256);
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        return bytes;
    }

    LoopbackWeb web;
    MemoryDefaultsStore defaults;
    // What the tile cache seals its files with.
    QTemporaryDir vaultFolder;
    std::shared_ptr<const PayloadVault> vault
        = PayloadVault::create(nullptr, { .payloadsDirectory = vaultFolder.filePath(QStringLiteral("Payloads")), .keyData = QByteArray(32, 't') })
              .value();
};

} // namespace vorlen::test
