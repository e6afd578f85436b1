#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <variant>

namespace vorlen {

// What a dragged clip carries to other applications; the thumbnail service
// builds one for each clip.
struct ClipDragPayload {
    struct Text {
        QString text;
    };
    struct Url {
        QUrl url; // a web link
    };
    struct File {
        QList<QUrl> urls; // file URLs, all the clip's files
    };
    struct Image {
        QByteArray bytes;
    };
    std::variant<Text, Url, File, Image> value;

    static ClipDragPayload text(QString text) { return { Text { std::move(text) } }; }
    static ClipDragPayload url(QUrl url) { return { Url { std::move(url) } }; }
    static ClipDragPayload file(QUrl url) { return { File { { std::move(url) } } }; }
    static ClipDragPayload files(QList<QUrl> urls) { return { File { std::move(urls) } }; }
    static ClipDragPayload image(QByteArray bytes) { return { Image { std::move(bytes) } }; }
};

} // namespace vorlen
