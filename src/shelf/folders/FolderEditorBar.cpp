/*
 * Draws and runs the bar in which a folder's name and colour are edited, with a real QLineEdit for
 * the name and everything else painted. The controller's draft is the shared state: typing, clicks
 * and keys call the controller, and its change signals come back through syncFromDraft, which
 * refills the field and repaints. One set of frame functions in design units serves painting, hit
 * testing, tool tips and the focus ring, so a layout change reaches them together. Swatches and
 * buttons are numbered as stops, and both mouse and keyboard act on a stop through pressStop.
 */
#include "shelf/folders/FolderEditorBar.h"

#include "model/ColorHelpers.h"
#include "shelf/folders/FolderAccessible.h"
#include "shelf/folders/FolderColorSwatch.h"
#include "shelf/folders/FolderEditorDraft.h"
#include "shelf/folders/FolderStripController.h"
#include "ui/accessibility/AccessibleText.h"
#include "ui/controls/FocusRing.h"
#include "ui/controls/ToolTips.h"
#include "ui/look/BlurEffects.h"
#include "ui/look/DesignScale.h"
#include "ui/look/SymbolIcons.h"
#include "ui/look/SystemColors.h"
#include "ui/look/SystemFont.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPainterPath>

#include <algorithm>

namespace vorlen {

namespace {

constexpr double barPadding = 10;
constexpr double barSpacing = 10;
constexpr double iconSide = 26;
constexpr double swatchSpacing = 5;
constexpr double rowPadding = 2;
constexpr double actionSide = 30;

// The swatch row holds the palette plus one custom swatch, so there is one gap fewer than
// swatches. With 8 presets, count is 9 and the row is 4 + 9 sides + 40 wide.
double colorRowWidth()
{
    const qsizetype count = folderPaletteColors().size() + 1;
    return 2 * rowPadding + count * FolderColorSwatch::side + (count - 1) * swatchSpacing;
}

} // namespace

double FolderEditorBar::naturalBarWidth()
{
    // The four gaps separate five parts: icon, field, colour row, Save and Cancel. The fixed parts
    // come to 20 + 26 + 236 + 60 + 40 = 382, plus the colour row. The frame functions below add up
    // the same constants, so a new part has to go into both.
    return 2 * barPadding + iconSide + nameFieldWidth + colorRowWidth() + 2 * actionSide + 4 * barSpacing;
}

double FolderEditorBar::nameFieldDesignWidth() const
{
    // A slot narrower than the bar (a small screen, a large shelf, the sync
    // badge beside it) takes its room from the name field, which scrolls its
    // text; the swatches and the buttons keep their size.
    const double available = width() / DesignScale::of(*this);
    // A slot 50 units too narrow gives a field of 236 - 50 = 186. From a shortfall of 164 on, the
    // field stays at 72 and the bar is wider than its slot. A slot with room to spare counts as no
    // shortfall, so the field does not grow past 236.
    const double shortfall = std::max(0.0, naturalBarWidth() - available);
    return std::max(minimumNameFieldWidth, nameFieldWidth - shortfall);
}

FolderEditorBar::FolderEditorBar(FolderStripController& folders, QWidget* parent)
    : QWidget(parent)
    , m_folders(folders)
    , m_nameField(new QLineEdit(this))
{
    m_nameField->setFrame(false);
    m_nameField->setPlaceholderText(QStringLiteral("Folder name"));
    // The bar paints its own ring around the focused field, so the native macOS one is turned off.
    m_nameField->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Only the field's own backing goes; text colours follow the shelf's scheme.
    QPalette clear;
    clear.setColor(QPalette::Base, Qt::transparent);
    m_nameField->setPalette(clear);
    m_nameField->setAccessibleName(QStringLiteral("Folder name"));
    // The filter sees the field's events before the field does, which is how Escape, Return and
    // focus changes reach the bar.
    m_nameField->installEventFilter(this);
    // Painted, the stops take the keyboard through the bar itself.
    setFocusPolicy(Qt::NoFocus);
    announceFolderEditorChanges(*this);
    // textEdited fires for the user's typing but not for setText, so syncFromDraft can write to
    // the field without sending the name back to the controller.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& text) { m_folders.setFolderEditorName(text); });
    for (auto signal : { &FolderStripController::folderEditorDraftChanged, &FolderStripController::folderNameFocusChanged })
        connect(&folders, signal, this, &FolderEditorBar::syncFromDraft);
    DesignScale::onChange(*this, [this] { placeNameField(); });
    placeNameField();
    // The signals report later changes only, so a draft that already exists is read here.
    syncFromDraft();
}

QSize FolderEditorBar::sizeHint() const
{
    return DesignScale::toPixels(*this, QSizeF(naturalBarWidth(), 48));
}

QRectF FolderEditorBar::barFrame() const
{
    // The bar is centred in the height it is given: in a slot of 48 units, the 38-unit bar starts
    // at 5.
    const double slot = height() / DesignScale::of(*this);
    const double width = naturalBarWidth() - nameFieldWidth + nameFieldDesignWidth();
    return QRectF(0, (slot - barHeight) / 2, width, barHeight);
}

QRectF FolderEditorBar::swatchFrame(qsizetype paletteIndex) const
{
    const QRectF bar = barFrame();
    // With a full-width field the first swatch starts at 10 + 26 + 10 + 236 + 10 + 2 = 294. The
    // field's current width is part of the sum, so swatches and buttons move left as the field
    // shrinks.
    const double rowX = barPadding + iconSide + barSpacing + nameFieldDesignWidth() + barSpacing + rowPadding;
    const double x = rowX + paletteIndex * (FolderColorSwatch::side + swatchSpacing);
    return QRectF(x, bar.center().y() - FolderColorSwatch::side / 2, FolderColorSwatch::side, FolderColorSwatch::side);
}

QRectF FolderEditorBar::saveButtonFrame() const
{
    const QRectF bar = barFrame();
    // The row's width already includes its padding on both sides, so only the spacing is added
    // after it.
    const double x = barPadding + iconSide + barSpacing + nameFieldDesignWidth() + barSpacing + colorRowWidth() + barSpacing;
    return QRectF(x, bar.center().y() - actionSide / 2, actionSide, actionSide);
}

QRectF FolderEditorBar::cancelButtonFrame() const
{
    return saveButtonFrame().translated(actionSide + barSpacing, 0);
}

QRectF FolderEditorBar::nameFieldFrame() const
{
    const double fieldHeight = 24;
    return QRectF(barPadding + iconSide + barSpacing, barFrame().center().y() - fieldHeight / 2, nameFieldDesignWidth(),
        fieldHeight);
}

// The field is a child widget placed in pixels, unlike the painted parts, so its frame and font
// are scaled by hand. This has to run again whenever the size or the scale changes.
void FolderEditorBar::placeNameField()
{
    const double scale = DesignScale::of(*this);
    const QRectF field = nameFieldFrame();
    // toAlignedRect rounds outwards, so the field covers at least its design frame.
    m_nameField->setGeometry(QRectF(field.topLeft() * scale, field.size() * scale).toAlignedRect());
    QFont font = SystemFont(15, FontWeight::semibold).qfont();
    // Qt needs a pixel size above zero, hence the floor of 1. At a scale of 2 the font is 30
    // pixels.
    font.setPixelSize(qMax(1, qRound(15 * scale)));
    m_nameField->setFont(font);
}

void FolderEditorBar::resizeEvent(QResizeEvent*)
{
    placeNameField();
}

void FolderEditorBar::syncFromDraft()
{
    const auto& draft = m_folders.folderEditorDraft();
    const QString name = draft ? draft->name : QString();
    // setText moves the cursor to the end, so equal text is left alone. Without the check, typing
    // in the middle of a name could throw the cursor to the end on each change of the draft.
    if (m_nameField->text() != name)
        m_nameField->setText(name);
    // Focus is taken only if the controller wants it in the name and the field lacks it, so a
    // colour change made from the swatches does not pull the keyboard back.
    if (m_folders.isFolderNameFocused() && !m_nameField->hasFocus() && isVisible())
        focusTextField(*m_nameField, Qt::OtherFocusReason);
    update();
}

int FolderEditorBar::stopCount() { return swatchCount() + 2; }

int FolderEditorBar::swatchCount() { return int(folderPaletteColors().size()) + 1; }

int FolderEditorBar::chosenSwatch() const
{
    // Presets are tried first, then the custom swatch at index palette.size(). A draft with
    // neither, or no draft, gives 0, so Tab still has a swatch to land on.
    const QList<ClipFolderColor>& palette = folderPaletteColors();
    for (qsizetype i = 0; i < palette.size(); ++i)
        if (m_folders.isFolderEditorColorSelected(palette[i]))
            return int(i);
    const auto& draft = m_folders.folderEditorDraft();
    return draft && draft->customColorHex ? int(palette.size()) : 0;
}

QRectF FolderEditorBar::stopFrame(int stop) const
{
    const int swatches = int(folderPaletteColors().size()) + 1;
    if (stop < swatches)
        return swatchFrame(stop);
    return stop == swatches ? saveButtonFrame() : cancelButtonFrame();
}

// Stops run through the presets, the custom swatch, Save and Cancel. With 8 presets, 0 to 7 are
// presets, 8 opens the colour panel, 9 saves and 10 cancels. stopFrame, stopCount and the key
// handling rely on this same order.
void FolderEditorBar::pressStop(int stop)
{
    const QList<ClipFolderColor>& palette = folderPaletteColors();
    if (stop < palette.size())
        m_folders.selectFolderEditorColor(palette[stop]);
    else if (stop == palette.size())
        m_folders.openFolderEditorColorPanel(colorSchemeOf(*this));
    else if (stop == palette.size() + 1)
        m_folders.saveFolderEditorDraft();
    else
        m_folders.cancelFolderEditor();
}

void FolderEditorBar::setKeyboardStop(std::optional<int> stop)
{
    if (!stop) {
        // The stop is cleared before focus moves, so the bar holds no old stop once the field has
        // the keyboard.
        m_keyboardStop.reset();
        m_nameField->setFocus(Qt::TabFocusReason);
    } else {
        m_keyboardStop = stop;
        // setFocus works despite the NoFocus policy, which only rules out focus by Tab or click.
        // The field loses focus here, and the event filter reports that to the controller.
        if (!hasFocus())
            setFocus(Qt::TabFocusReason);
    }
    update();
    emit keyboardStopChanged();
}

bool FolderEditorBar::focusNextPrevChild(bool next)
{
    // Tab walks the field, the colours as one stop and the two buttons, and
    // stays in the bar: the editor stands in for the tabs until it is saved
    // or cancelled.
    const int swatches = swatchCount();
    const int count = stopCount();
    // Qt passes Tab in a child up to its parent's focusNextPrevChild, so a bar without focus is
    // taken to mean the name field has it. Forward goes to the draft's swatch, backward to Cancel.
    if (!hasFocus()) {
        setKeyboardStop(next ? chosenSwatch() : count - 1);
        return true;
    }
    const int save = swatches;
    // With 8 presets and the third one chosen, Tab goes from the field to 2, 9, 10 and back to the
    // field; Shift+Tab runs the same path in reverse. Any swatch counts as the colours, so leaving
    // them does not depend on which one the arrows reached.
    const int stop = m_keyboardStop.value_or(0);
    if (stop < save)
        setKeyboardStop(next ? std::optional(save) : std::nullopt);
    else if (stop == save)
        setKeyboardStop(next ? save + 1 : chosenSwatch());
    else
        setKeyboardStop(next ? std::nullopt : std::optional(save));
    return true;
}

void FolderEditorBar::keyPressEvent(QKeyEvent* event)
{
    // The event is kept even when the key does nothing, so it does not travel on to the parent
    // widgets.
    event->accept();
    // The keypad flag is ignored because keypad Enter carries it, and so do the arrow keys on
    // macOS. Any other modifier disables the arrows and the press keys, but not Escape.
    const bool alone = !(event->modifiers() & ~Qt::KeypadModifier);
    switch (event->key()) {
    case Qt::Key_Escape:
        m_folders.cancelFolderEditor();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (alone && m_keyboardStop) {
            // Within the colours, or within the buttons: Tab goes from one to the other.
            const bool onSwatch = *m_keyboardStop < swatchCount();
            // Clamping stops at the ends instead of wrapping. With 8 presets, Right on the custom
            // swatch stays at 8 and Left on Save stays at 9.
            setKeyboardStop(std::clamp(*m_keyboardStop + (event->key() == Qt::Key_Left ? -1 : 1),
                onSwatch ? 0 : swatchCount(), onSwatch ? swatchCount() - 1 : stopCount() - 1));
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key repeats, and only its first press counts, so one long press does not save or
        // cancel repeatedly.
        if (alone && m_keyboardStop && !event->isAutoRepeat())
            pressStop(*m_keyboardStop);
        return;
    default:
        return;
    }
}

void FolderEditorBar::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // keyboardStop() is empty while the bar lacks focus, so the ring appears or goes with each
    // focus change and needs a repaint.
    update();
}

void FolderEditorBar::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

bool FolderEditorBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_nameField) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                m_folders.cancelFolderEditor();
                return true;
            }
            // The field takes Return whole: a stock field submits and then
            // lets the key go on to the shelf, which would paste a clip.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // A repeated Return is swallowed without saving again.
                if (!key->isAutoRepeat())
                    m_folders.saveFolderEditorDraft();
                return true;
            }
        }
        // The controller's focus flag follows the real focus. If it stayed set after the keyboard
        // left, the next syncFromDraft would pull the keyboard back into the field.
        if (event->type() == QEvent::FocusIn)
            m_folders.setFolderNameFocused(true);
        else if (event->type() == QEvent::FocusOut)
            m_folders.setFolderNameFocused(false);
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
    }
    return QWidget::eventFilter(watched, event);
}

void FolderEditorBar::paintEvent(QPaintEvent*)
{
    DesignPainter painter(this);
    const ColorScheme scheme = colorSchemeOf(*this);
    const bool dark = scheme == ColorScheme::dark;
    const auto& draft = m_folders.folderEditorDraft();

    const QRectF bar = barFrame();
    QPainterPath capsule;
    capsule.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    BlurEffects::drawRoundedShadow(painter, bar, bar.height() / 2, QColor::fromRgbF(0, 0, 0, dark ? 0.10f : 0.025f),
        dark ? 8 : 3, QPointF(0, dark ? 2 : 1));
    painter.fillPath(capsule, systemColorAt(SystemColor::controlBackground, scheme, dark ? 0.36 : 0.72));
    painter.strokePath(capsule, QPen(systemColorAt(SystemColor::separator, scheme, dark ? 0.34 : 0.48), 1));

    const QString mode = !draft ? QStringLiteral("folder") : draft->mode.isCreate() ? QStringLiteral("plus") : QStringLiteral("pencil");
    SymbolIcons::paint(painter, QRectF(barPadding, bar.center().y() - iconSide / 2, iconSide, iconSide), mode, 14,
        systemColorAt(SystemColor::secondaryLabel, scheme));

    const QList<ClipFolderColor>& palette = folderPaletteColors();
    for (qsizetype i = 0; i < palette.size(); ++i)
        FolderColorSwatch::paintPreset(painter, swatchFrame(i), palette[i], m_folders.isFolderEditorColorSelected(palette[i]),
            0.35, 0.7, scheme);
    std::optional<QColor> glow;
    // A custom colour whose text does not parse is shown in the accent colour, and the swatch
    // still counts as chosen because the draft has a custom value.
    if (draft && draft->customColorHex)
        glow = parseHexColor(*draft->customColorHex).value_or(SystemColors::color(SystemColor::accent, scheme));
    FolderColorSwatch::paintCustom(painter, swatchFrame(palette.size()), glow, draft && draft->customColorHex, scheme);

    // This only picks the tint of the tick; pressing Save calls the controller either way.
    const bool canSave = m_folders.canSaveFolderEditorDraft();
    const auto paintAction = [&](const QRectF& frame, const QString& symbol, const QColor& tint) {
        QPainterPath circle;
        circle.addEllipse(frame);
        painter.fillPath(circle, SystemColors::color(SystemColor::ultraThinMaterial, scheme));
        painter.strokePath(circle, QPen(systemColorAt(SystemColor::label, scheme, 0.08), 1));
        SymbolIcons::paint(painter, frame, symbol, 13, tint);
    };
    paintAction(saveButtonFrame(), QStringLiteral("checkmark"),
        canSave ? SystemColors::color(SystemColor::accent, scheme) : systemColorAt(SystemColor::secondaryLabel, scheme, 0.45));
    paintAction(cancelButtonFrame(), QStringLiteral("xmark"), systemColorAt(SystemColor::secondaryLabel, scheme));

    // A pen is centred on its path, so half its width is added to leave the full gap clear between
    // the part and the ring.
    const double middle = FocusRing::gap + FocusRing::width / 2;
    if (const std::optional<int> stop = keyboardStop()) {
        painter.setPen(QPen(FocusRing::color(scheme), FocusRing::width));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(stopFrame(*stop).adjusted(-middle, -middle, middle, middle));
    }
    // The field has no box of its own in the bar: with the keyboard in it, a
    // ring shows where, as on every other stop of the bar.
    if (m_nameField->hasFocus()) {
        const QRectF ring = nameFieldFrame().adjusted(-middle, -middle, middle, middle);
        painter.setPen(QPen(FocusRing::color(scheme), FocusRing::width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

bool FolderEditorBar::event(QEvent* event)
{
    // Tool tip requests are tried first and all else goes to QWidget::event, which dispatches to
    // the handlers above and turns Tab into focusNextPrevChild.
    const bool answered = answerToolTip(*this, event, [this](QPoint widgetPoint) {
        const QPointF point = DesignScale::toDesign(*this, widgetPoint);
        QString text = FolderColorSwatch::toolTipAt(point, [this](qsizetype i) { return swatchFrame(i); });
        const auto& draft = m_folders.folderEditorDraft();
        if (saveButtonFrame().contains(point))
            text = draft && draft->mode.isCreate() ? QStringLiteral("Create") : QStringLiteral("Save");
        else if (cancelButtonFrame().contains(point))
            text = QStringLiteral("Cancel");
        return text;
    });
    return answered || QWidget::event(event);
}

void FolderEditorBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF point = DesignScale::toDesign(*this, event->position());
    const int swatches = int(folderPaletteColors().size()) + 1;
    for (int stop = 0; stop < stopCount(); ++stop) {
        QPainterPath button;
        button.addEllipse(stopFrame(stop));
        // Swatches use their own hit test, while the two buttons respond inside their circle, so a
        // click in the corner of a button's square does nothing.
        if (stop < swatches ? FolderColorSwatch::hits(stopFrame(stop), point) : button.contains(point)) {
            pressStop(stop);
            return;
        }
    }
}

} // namespace vorlen
