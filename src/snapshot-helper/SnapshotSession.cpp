/*
 * Drives one off-screen render as a chain of events: a load that succeeds leads to a pause, then
 * to a script injected into the page, then to polling until that script raises its flag, and last
 * to a grab of the view. Each stage hands over through a signal, a timer or a script callback, so
 * nothing here blocks and the caller's event loop must be running. A failed load or the watchdog
 * leaves the chain early with a null image. Stages already queued at that moment still run, and
 * find in m_done that the render is over.
 */
#include "SnapshotSession.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace vorlen {

namespace {

// Runs in an isolated world, so the page's own scripts can neither see nor fake
// the flag that says the page has settled. Lazy images are made to load, the
// page is scrolled once to wake scroll-triggered loading, and the images still
// decoding get up to 1.2 s (24 of them at most) before a last short pause.
const QString settleScript = QStringLiteral(R"js(
(() => {
  const settled = new Promise((resolve) => {
    const later = (ms) => setTimeout(resolve, ms);
    try {
      const root = document.documentElement;
      if (root && !root.style.backgroundColor) root.style.backgroundColor = 'white';
      if (document.body && !document.body.style.backgroundColor) document.body.style.backgroundColor = 'white';
      for (const image of Array.from(document.images)) {
        image.setAttribute('loading', 'eager');
        if (!image.getAttribute('src') && Object.keys(image.dataset).length > 0) {
          const source = image.dataset.src || image.dataset.original || image.dataset.lazySrc;
          if (source) image.src = source;
        }
        if (image.hasAttribute('srcset')) image.sizes = image.getAttribute('sizes') || '720px';
      }
      const x = window.scrollX, y = window.scrollY;
      const height = document.body ? document.body.scrollHeight : 0;
      window.scrollTo(0, Math.min(900, Math.max(0, height - window.innerHeight)));
      requestAnimationFrame(() => {
        try {
          window.scrollTo(x, y);
          const decodes = Array.from(document.images)
            .filter((image) => !image.complete && typeof image.decode === 'function')
            .slice(0, 24)
            .map((image) => image.decode().catch(() => {}));
          let ended = false;
          const end = () => { if (!ended) { ended = true; later(350); } };
          Promise.all(decodes).then(end);
          setTimeout(end, 1200);
        } catch (error) {
          later(700);
        }
      });
    } catch (error) {
      later(700);
    }
  });
  settled.then(() => { window.__vorlenSettled = true; });
})();
)js");

// Says no to everything a page may ask of the user, and shows nothing.
class SnapshotPage final : public QWebEnginePage {
public:
    explicit SnapshotPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
    {
        // A denial is an answer too: the page's script gets its refusal and can go on, instead of
        // waiting for a user who is not there.
        connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
        });
        connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this, [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    }

protected:
    // Turning off JavascriptCanOpenWindows covers scripts; a link that targets a new window comes
    // here, and a null page means that none opens.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    // An empty list counts as a cancelled file dialog.
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    // The base class would show a message box, which nobody could close on a view that is never on
    // screen.
    void javaScriptAlert(const QUrl&, const QString&) override { }
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override { }
};

} // namespace

SnapshotSession::SnapshotSession(QWebEngineProfile& profile, Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_page(new SnapshotPage(&profile, this))
{
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    // Prefetching would look up the names of links that the render never follows.
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    // Links such as mailto: are dropped rather than handed to the desktop's applications.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    m_view.setPage(m_page);
    // Must be set before start() shows the view: the widget then counts as visible, so the page is
    // laid out and painted, yet no window appears.
    m_view.setAttribute(Qt::WA_DontShowOnScreen);
    m_view.resize(m_options.size);
    connect(m_page, &QWebEnginePage::loadFinished, this, &SnapshotSession::loadFinished);
    // The watchdog counts from the start of loading, not from the start of the
    // engine's own processes, which a busy machine can make slow.
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        // A page that navigates again emits loadStarted again. The first deadline stands, so a
        // chain of reloads cannot prolong the render, and a late start after the end does not arm
        // the timers anew.
        if (m_watchdog.isActive() || m_done)
            return;
        // This one span covers loading, settling and the grab. With the defaults, 900 ms of delay
        // and up to about 1200 + 350 ms in the script leave roughly 5.5 of the 8 seconds for
        // loading; a slower page may end without a picture.
        m_watchdog.start(m_options.watchdogMs);
        if (m_options.url)
            m_requestTimeout.start(m_options.requestTimeoutMs);
    });

    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [this] { finish({}); });
    m_requestTimeout.setSingleShot(true);
    connect(&m_requestTimeout, &QTimer::timeout, this, [this] {
        // Stopping ends only the load, not the render: that is left to loadFinished() or, failing
        // it, to the watchdog. A page that has loaded is left alone to settle.
        if (!m_loaded)
            m_page->triggerAction(QWebEnginePage::Stop);
    });
}

void SnapshotSession::start()
{
    m_view.show();
    // The document wins if both it and a URL are set.
    if (m_options.html) {
        m_page->setHtml(*m_options.html, m_options.baseURL.value_or(QUrl()));
        return;
    }
    QWebEngineHttpRequest request(m_options.url.value_or(QUrl()));
    // These headers go with the page's own request, not with those for its images or scripts.
    request.setHeader("Accept", "text/html,*/*;q=0.8");
    request.setHeader("Accept-Language", "en-US,en;q=0.9");
    m_page->load(request);
}

void SnapshotSession::loadFinished(bool ok)
{
    if (m_done)
        return;
    if (!ok) {
        finish({});
        return;
    }
    // A page that finishes twice settles twice; whichever takes its picture first ends the render.
    m_loaded = true;
    QTimer::singleShot(m_options.settleDelayMs, this, &SnapshotSession::settle);
}

void SnapshotSession::settle()
{
    if (m_done)
        return;
    // The callback comes when the script has been evaluated, not when its promise resolves, hence
    // the polling.
    m_page->runJavaScript(settleScript, QWebEngineScript::ApplicationWorld, [this](const QVariant&) { pollSettled(); });
}

void SnapshotSession::pollSettled()
{
    if (m_done)
        return;
    // The flag exists only in the world the script ran in, so both calls must name the same one.
    // Until it is set the comparison is false, as is the invalid value of a failed evaluation, and
    // the next poll is scheduled only after an answer, so queries do not pile up.
    m_page->runJavaScript(QStringLiteral("window.__vorlenSettled === true"), QWebEngineScript::ApplicationWorld,
        [this](const QVariant& settled) {
            if (settled.toBool())
                take();
            else
                QTimer::singleShot(50, this, &SnapshotSession::pollSettled);
        });
}

void SnapshotSession::take()
{
    if (m_done)
        return;
    // The rectangle matches the size the view was given in the constructor, so the picture shows
    // the viewport and not the whole length of the page.
    finish(m_view.grab(QRect(QPoint(0, 0), m_options.size)).toImage());
}

void SnapshotSession::finish(const QImage& image)
{
    if (m_done)
        return;
    // Set before the load is stopped, because stopping may report loadFinished(false), which would
    // otherwise end the render a second time.
    m_done = true;
    m_watchdog.stop();
    m_requestTimeout.stop();
    m_page->triggerAction(QWebEnginePage::Stop);
    // Comes last, when the timers are quiet and the state is final, since the receiver may quit
    // the event loop.
    emit finished(image);
}

} // namespace vorlen
