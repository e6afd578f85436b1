/*
 * Turns key events into a combination stored under one name in GlobalShortcuts, and paints the
 * state of that name. A click, Space or Return starts recording, which suspends the global
 * shortcuts and grabs the keyboard; key presses then preview held modifiers, give up, clear or
 * store. Recording ends through stopRecording(), which undoes both steps, or in the destructor,
 * which lifts the suspension. The combination is never cached here: displayedText() and
 * paintEvent() read it from GlobalShortcuts, while the error text is kept in m_problem and
 * refreshed after changes.
 */
#include "ui/controls/ShortcutRecorder.h"

#include "ui/accessibility/AccessibleAnnouncement.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace vorlen {

namespace {

// Leaves out the keypad and group-switch bits, so a digit from the keypad records like one from
// the main row.
constexpr Qt::KeyboardModifiers kRecordedModifiers = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Lock keys and AltGr count as well, so pressing one neither completes nor ends a recording.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// X11 reports a modifier key's own press with the state from before it.
Qt::KeyboardModifiers modifierOfKey(int key)
{
    // Keys that isModifierKey() accepts but that have no case here, such as Caps Lock, add nothing
    // to the modifiers shown.
    switch (key) {
    case Qt::Key_Shift: return Qt::ShiftModifier;
    case Qt::Key_Control: return Qt::ControlModifier;
    case Qt::Key_Alt: return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return Qt::MetaModifier;
    default: return Qt::NoModifier;
    }
}

// The control's text, in design units like the rest of the row it sits in.
const SystemFont& recorderFont()
{
    static const SystemFont font(12, FontWeight::medium);
    return font;
}

} // namespace

ShortcutRecorder::ShortcutRecorder(GlobalShortcuts& shortcuts, QString name, QWidget* parent)
    : QWidget(parent)
    , m_shortcuts(&shortcuts)
    , m_name(std::move(name))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Record shortcut"));
    // Also catches changes made to this name from elsewhere, so the text and the error stay
    // current.
    connect(&shortcuts, &GlobalShortcuts::shortcutChanged, this, [this](const QString& changed) {
        if (changed == m_name) {
            refreshProblem();
            update();
        }
    });
    refreshProblem();
    DesignScale::onChange(*this, [this] { updateGeometry(); });
}

ShortcutRecorder::~ShortcutRecorder()
{
    // The suspension belongs to the shared GlobalShortcuts and would outlast this widget. The
    // pointer is null if that object was destroyed first.
    if (m_recording && m_shortcuts)
        m_shortcuts->setSuspended(false);
}

QString ShortcutRecorder::displayedText() const
{
    if (m_recording)
        return m_heldModifiers ? GlobalShortcuts::modifierText(m_heldModifiers) + QStringLiteral("…") : QStringLiteral("Type shortcut");
    const auto combination = m_shortcuts ? m_shortcuts->shortcut(m_name) : std::nullopt;
    return combination ? GlobalShortcuts::displayText(combination) : QStringLiteral("Record Shortcut");
}

void ShortcutRecorder::startRecording()
{
    if (m_recording || !m_shortcuts)
        return;
    // Set before the announcement below, because displayedText() gives the recording prompt only
    // while this is true.
    m_recording = true;
    m_heldModifiers = {};
    m_shortcuts->setSuspended(true);
    // Recording depends on focus: losing it ends the recording in focusOutEvent().
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
    update();
    AccessibleAnnouncement::announce(*this, displayedText());
    emit recordingChanged(true);
}

void ShortcutRecorder::stopRecording()
{
    if (!m_recording)
        return;
    // Cleared first, so a nested or repeated call returns at the guard and each recording lifts
    // its suspension once.
    m_recording = false;
    releaseKeyboard();
    if (m_shortcuts)
        m_shortcuts->setSuspended(false);
    refreshProblem();
    update();
    emit recordingChanged(false);
}

void ShortcutRecorder::record(std::optional<QKeyCombination> combination)
{
    // Ends the recording before storing, so the suspension is lifted by the time the combination
    // is set. Listeners to recordingChanged(false) therefore run while the old shortcut is still
    // stored.
    stopRecording();
    if (!m_shortcuts)
        return;
    (void)m_shortcuts->setShortcut(m_name, combination);
    // The result of setShortcut() is dropped; whether the combination works is read back through
    // grabError(), and the announcement below adds any problem.
    refreshProblem();
    update();
    QString said = combination ? QStringLiteral("Shortcut recorded: ") + GlobalShortcuts::displayText(combination)
                               : QStringLiteral("Shortcut cleared");
    if (!m_problem.isEmpty())
        said += QStringLiteral(". ") + m_problem;
    AccessibleAnnouncement::announce(*this, said);
}

void ShortcutRecorder::refreshProblem()
{
    // No error leaves m_problem empty, which also clears the tooltip and the error colour.
    const auto error = m_shortcuts ? m_shortcuts->grabError(m_name) : std::nullopt;
    m_problem = error ? error->message : QString();
    setToolTip(m_problem);
}

void ShortcutRecorder::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (m_recording)
        stopRecording();
    else
        startRecording();
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    if (!m_recording) {
        // The keypad's Enter has a key code of its own and goes to the base class.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
            startRecording();
            return;
        }
        return QWidget::keyPressEvent(event);
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & kRecordedModifiers;
    int key = event->key();
    // A modifier press only updates the preview. With Ctrl held, pressing Shift may report Ctrl
    // alone, so the key's own modifier is added and both show. Keys without a usable code end here
    // too and are never recorded.
    if (isModifierKey(key) || key == 0 || key == Qt::Key_unknown) {
        m_heldModifiers = modifiers | modifierOfKey(key);
        update();
        return;
    }
    // Qt reports Shift+Tab as Backtab with Shift still set, so Ctrl+Shift+Tab is recorded as Tab
    // with both modifiers.
    if (key == Qt::Key_Backtab)
        key = Qt::Key_Tab;
    // These keys are commands only when pressed alone; Ctrl+Delete passes on and can be recorded.
    if (!modifiers) {
        if (key == Qt::Key_Escape) {
            stopRecording();
            AccessibleAnnouncement::announce(*this, QStringLiteral("Shortcut unchanged: ") + displayedText());
            return;
        }
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
            return record(std::nullopt);
    }
    // F5 and Shift+F5 pass, while Shift+A does not, because Shift is not counted as a command
    // modifier. A refused key leaves the recording running.
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
    const bool hasCommandModifier = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!functionKey && !hasCommandModifier) {
        // Plain typing would steal the key from every application.
        m_heldModifiers = {};
        update();
        return;
    }
    record(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

void ShortcutRecorder::keyReleaseEvent(QKeyEvent* event)
{
    if (m_recording) {
        // The event may still report the modifier being let go, so it is removed: releasing Shift
        // with Ctrl held leaves Ctrl in the preview.
        m_heldModifiers = (event->modifiers() & kRecordedModifiers) & ~modifierOfKey(event->key());
        update();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    // Gives up with the stored shortcut unchanged; when idle, the guard in stopRecording() makes
    // this do nothing.
    stopRecording();
    QWidget::focusOutEvent(event);
}

QSize ShortcutRecorder::sizeHint() const
{
    const SystemFont& font = recorderFont();
    // Measured from a long sample, not the current text, so the hint stays the same as the text
    // changes.
    return DesignScale::toPixels(*this,
        { std::max(160.0, std::ceil(font.width(QStringLiteral("Ctrl+Alt+Shift+Super+F12"))) + 24),
            std::ceil(font.lineHeight()) + 12 });
}

void ShortcutRecorder::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const QPalette& colours = palette();
    // Pixels divided by the scale give design units: 320 pixels at scale 2 are 160 units.
    const QRectF frame(QPointF(), QSizeF(size()) / DesignScale::of(*this));
    const QRectF box = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_recording ? colours.color(QPalette::Highlight) : colours.color(QPalette::Mid), 1.0));
    // Its own field colour, not the palette's: a settings page clears Base
    // for its whole tree, and a field without a fill all but vanishes on a
    // dark card.
    painter.setBrush(SystemColors::color(SystemColor::textBackground, *this));
    painter.drawRoundedRect(box, 6, 6);
    QColor textColour = colours.color(QPalette::Text);
    if (!m_recording && !m_problem.isEmpty())
        textColour = QColor(0xc0, 0x1c, 0x28);
    else if (m_recording || !m_shortcuts || !m_shortcuts->shortcut(m_name))
        textColour = colours.color(QPalette::PlaceholderText);
    painter.setPen(textColour);
    recorderFont().drawLine(painter, frame.adjusted(6, 0, -6, 0), Qt::AlignCenter, displayedText());
}

} // namespace vorlen
