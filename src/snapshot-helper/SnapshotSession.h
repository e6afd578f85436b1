#pragma once

#include <QImage>
#include <QSize>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>

class QWebEngineProfile;

namespace vorlen {

// One render: load a page (or an HTML document), let it settle, take its picture.
// Ends exactly once, with the picture or a null image, whichever stage it is in
// when the load fails or the watchdog fires.
class SnapshotSession final : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::optional<QUrl> url;
        std::optional<QString> html;
        std::optional<QUrl> baseURL;
        QSize size { 1280, 960 };
        int requestTimeoutMs = 6000;
        int watchdogMs = 8000;
        int settleDelayMs = 900;
    };

    SnapshotSession(QWebEngineProfile& profile, Options options, QObject* parent = nullptr);

    void start();

signals:
    void finished(const QImage& image);

private:
    void loadFinished(bool ok);
    void settle();
    void pollSettled();
    void take();
    void finish(const QImage& image);

    Options m_options;
    QWebEnginePage* m_page;
    QWebEngineView m_view;
    QTimer m_watchdog;
    QTimer m_requestTimeout;
    bool m_loaded = false;
    bool m_done = false;
};

} // namespace vorlen
