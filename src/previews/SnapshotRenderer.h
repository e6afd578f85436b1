#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <optional>

namespace vorlen {

// Takes a picture of a web page rendered off-screen, for links that offer no
// image to download. Nothing when the page fails, never finishes loading in
// time, or looks blank. Runs on the GUI thread.
class SnapshotRenderer {
public:
    virtual ~SnapshotRenderer() = default;

    // The page at `url`, 1280 by 960.
    virtual QCoro::Task<std::optional<QImage>> snapshot(QUrl url) = 0;
    // An HTML fragment (an embed), 640 by 720, loaded with `baseURL` as its base.
    virtual QCoro::Task<std::optional<QImage>> snapshotHTML(QString html, std::optional<QUrl> baseURL) = 0;
};

} // namespace vorlen
