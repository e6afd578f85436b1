/*
 * Shows a video with its controls on one page of a stack, and a still with an "Open" button on the
 * other. The constructor builds both pages but makes a player only when a backend was found;
 * without a player it goes straight to the second page. After that the player's events drive the
 * button, the slider and the switch of pages, while clicks and slider moves go back to the player.
 * The switch is one-way: m_fallback is not reset.
 */
#include "cards/VideoPreviewView.h"

#include "ui/look/DesignScale.h"
#include "ui/look/SymbolIcons.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace vorlen {

namespace {

constexpr QSizeF playerSize { 396, 222 };
constexpr double videoCornerRadius = 10;

} // namespace

bool VideoPreviewView::hasMediaBackend()
{
    // Qt picks the backend named by QT_MEDIA_BACKEND, else the first it
    // finds; a plugin that is there but cannot load (its media framework
    // missing) counts as none.
    static const bool found = [] {
        const QString wanted = qEnvironmentVariable("QT_MEDIA_BACKEND");
        for (const QString& folder : QCoreApplication::libraryPaths()) {
            const QDir plugins(QDir(folder).filePath(QStringLiteral("multimedia")));
            // The backend's name becomes part of a file name: "ffmpeg" looks for
            // libffmpegmediaplugin.so, while an unset or empty variable matches any
            // *mediaplugin.so.
            const QStringList names = plugins.entryList(
                { wanted.isEmpty() ? QStringLiteral("*mediaplugin.so") : QStringLiteral("lib%1mediaplugin.so").arg(wanted) },
                QDir::Files);
            for (const QString& name : names) {
                QPluginLoader loader(plugins.filePath(name));
                if (loader.load())
                    return true;
            }
        }
        return false;
    }();
    return found;
}

VideoPreviewView::VideoPreviewView(QString filePath, QImage thumbnail, QWidget* parent)
    : QWidget(parent)
    , m_filePath(std::move(filePath))
    , m_thumbnail(std::move(thumbnail))
{
    // paintEvent() leaves the corners outside the rounded frame unpainted, so the view must not
    // claim to cover its whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    auto* playerPage = new QWidget(this);
    auto* playerColumn = new QVBoxLayout(playerPage);
    // The margin of 1 keeps the page off the outline that paintEvent() draws.
    playerColumn->setContentsMargins(1, 1, 1, 6);
    playerColumn->setSpacing(4);
    // Without a media backend Qt aborts as soon as a player or a video
    // surface is made, so neither is made then.
    if (hasMediaBackend()) {
        VideoPlayback::Events events;
        events.stateChanged = [this] { updateControls(); };
        events.durationChanged = [this](qint64 duration) {
            // QSlider counts in int, so milliseconds are capped at 2147483647, about 24.8 days.
            m_position->setRange(0, int(std::min<qint64>(duration, std::numeric_limits<int>::max())));
            m_position->setEnabled(duration > 0);
        };
        events.positionChanged = [this](qint64 position) {
            // While the user drags the handle, position reports are dropped; they would pull it
            // away from the pointer.
            if (!m_position->isSliderDown())
                m_position->setValue(int(std::min<qint64>(position, std::numeric_limits<int>::max())));
        };
        // A file the backend cannot decode is still the user's video: hand it to the desktop.
        events.failed = [this] { showFallback(); };
        // The callbacks use controls that are made further down, so no source may be set before
        // those exist.
        m_playback = VideoPlayback::create(playerPage, std::move(events));
    }
    if (m_playback)
        playerColumn->addWidget(m_playback->videoWidget(), 1);
    else
        playerColumn->addStretch(1);
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(8, 0, 10, 0);
    controls->setSpacing(8);
    m_playButton = new QPushButton(playerPage);
    m_playButton->setFlat(true);
    m_playButton->setFocusPolicy(Qt::TabFocus);
    m_playButton->setAccessibleName(QStringLiteral("Play"));
    m_position = new QSlider(Qt::Horizontal, playerPage);
    m_position->setFocusPolicy(Qt::TabFocus);
    // Stays off until durationChanged brings a length above zero.
    m_position->setEnabled(false);
    controls->addWidget(m_playButton);
    controls->addWidget(m_position, 1);
    playerColumn->addLayout(controls);
    m_stack->addWidget(playerPage);

    auto* fallbackPage = new QWidget(this);
    auto* fallbackColumn = new QVBoxLayout(fallbackPage);
    fallbackColumn->setContentsMargins(1, 1, 1, 8);
    fallbackColumn->setSpacing(6);
    m_still = new QLabel(fallbackPage);
    m_still->setAlignment(Qt::AlignCenter);
    // Ignored keeps the pixmap's size out of the layout, so a large still cannot force the view to
    // grow.
    m_still->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    fallbackColumn->addWidget(m_still, 1);
    m_openButton = new QPushButton(QStringLiteral("Open"), fallbackPage);
    m_openButton->setIcon(SymbolIcons::icon(QStringLiteral("play.fill"), Qt::white));
    fallbackColumn->addWidget(m_openButton, 0, Qt::AlignHCenter);
    m_stack->addWidget(fallbackPage);
    connect(m_openButton, &QPushButton::clicked, this,
        [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_filePath)); });

    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    playerPage->setPalette(dark);
    fallbackPage->setPalette(dark);
    m_still->setPalette(dark);

    // Both pages have to exist by now: showFallback() fills the label on the second one and
    // switches the stack to it.
    if (!m_playback) {
        showFallback();
        return;
    }
    connect(m_playButton, &QPushButton::clicked, this, [this] { togglePlayback(); });
    // sliderMoved comes from dragging only, so setValue() in positionChanged does not return here
    // as a seek.
    connect(m_position, &QSlider::sliderMoved, this, [this](int position) { m_playback->setPosition(position); });
    // Set after the controls and connections, as opening the file can report a length or a failure
    // through the callbacks.
    m_playback->setSource(m_filePath);
    updateControls();
}

// The player goes before the picture it draws into (a child widget).
VideoPreviewView::~VideoPreviewView() = default;

void VideoPreviewView::pause()
{
    if (isPlaying())
        m_playback->pause();
}

bool VideoPreviewView::isPlaying() const
{
    return m_playback && m_playback->state() == VideoPlayback::State::Playing;
}

QSize VideoPreviewView::sizeHint() const
{
    return DesignScale::toPixels(*this, playerSize);
}

void VideoPreviewView::hideEvent(QHideEvent* event)
{
    // The popover going hides its content: the video must not play on unseen.
    pause();
    QWidget::hideEvent(event);
}

void VideoPreviewView::paintEvent(QPaintEvent*)
{
    // Black inside the rounded frame, with the faint outline of the popover's panels.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards centres the 1-pixel outline on whole pixels: a width of 396 gives a
    // frame from 0.5 to 395.5, so the line covers columns 0 and 395.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.08);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(frame, videoCornerRadius, videoCornerRadius);
}

void VideoPreviewView::showFallback()
{
    if (m_fallback)
        return;
    // Set before stop(), whose state change can call back into the view, and so that a second
    // failure report for the same file does nothing.
    m_fallback = true;
    if (m_playback)
        m_playback->stop();
    if (!m_thumbnail.isNull()) {
        const QSize room = DesignScale::toPixels(*this, playerSize - QSizeF(2, 48));
        const double ratio = devicePixelRatioF();
        // Scaled in device pixels and then marked with the ratio, which keeps the still sharp: at
        // ratio 2, a room 394 wide allows 788 pixels, shown as 394.
        QPixmap still = QPixmap::fromImage(
            m_thumbnail.scaled(room * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        still.setDevicePixelRatio(ratio);
        m_still->setPixmap(still);
    } else {
        m_still->setPixmap(SymbolIcons::icon(QStringLiteral("play.rectangle"), QColor(255, 255, 255, 150)).pixmap(48));
    }
    // Index 1 is the fallback page, the second one added to the stack.
    m_stack->setCurrentIndex(1);
}

void VideoPreviewView::togglePlayback()
{
    // After the fallback the stopped player must not start again behind the other page.
    if (!m_playback || m_fallback)
        return;
    if (isPlaying())
        m_playback->pause();
    else
        m_playback->play();
}

// Run once by the constructor for the first icon, then on each stateChanged. The state is read
// from the player and not stored here, so the button cannot drift from it.
void VideoPreviewView::updateControls()
{
    const bool playing = isPlaying();
    m_playButton->setIcon(SymbolIcons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), Qt::white));
    m_playButton->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_playButton->setToolTip(m_playButton->accessibleName());
}

} // namespace vorlen
