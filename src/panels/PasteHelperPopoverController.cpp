/*
 * Holds the helper's clip list and one selected index, and decides what keys and clicks do with
 * them, without drawing anything. Input ends in one of the three callbacks given at construction,
 * and a callback left empty is skipped. The index runs one past the last clip, where it means the
 * "View More" row, and the clamping and confirming code relies on that. The static functions
 * derive row texts from a clip and keep no state of the popover.
 */
#include "panels/PasteHelperPopoverController.h"

#include "cards/CardPainter.h"
#include "cards/ClipCardPresentation.h"
#include "model/ClipItem.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace vorlen {

PasteHelperPopoverController::PasteHelperPopoverController(ClipItemList clips, PasteHelperPopoverLayout layout,
    PasteHelperPopoverActions actions)
    : m_clips(std::move(clips))
    , m_layout(layout)
    , m_actions(std::move(actions))
{
}

void PasteHelperPopoverController::setClips(ClipItemList clips)
{
    // The lengths are compared too, so a list that only grew counts as different. Equal ids in
    // equal order leave the selection alone, but the new items still replace the old ones.
    const auto sameIDs = std::equal(m_clips.begin(), m_clips.end(), clips.begin(), clips.end(),
        [](const ClipItemPtr& a, const ClipItemPtr& b) { return a->id() == b->id(); });
    m_clips = std::move(clips);
    if (!sameIDs)
        clampSelection();
}

void PasteHelperPopoverController::clampSelection()
{
    // The upper bound is the count itself, not the count less one: that index is "View More". With
    // no clips, 0 is left, which selects it.
    m_selectedIndex = std::clamp(m_selectedIndex, 0, int(m_clips.size()));
}

bool PasteHelperPopoverController::handleKeyDown(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int last = int(m_clips.size());
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Held down, it acts once.
        if (!autoRepeat)
            confirmSelection();
        // A repeat is still reported as handled, so a held Return does not travel on to another
        // handler.
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Down:
        m_selectedIndex = std::clamp(m_selectedIndex + 1, 0, last);
        return true;
    case Qt::Key_Up:
        m_selectedIndex = std::clamp(m_selectedIndex - 1, 0, last);
        return true;
    default:
        return false;
    }
}

void PasteHelperPopoverController::confirmSelection()
{
    // This test comes first, so an empty list (index 0, count 0) opens the shelf and never indexes
    // into the list.
    if (m_selectedIndex == m_clips.size())
        chooseViewMore();
    else if (m_selectedIndex >= 0 && m_selectedIndex < m_clips.size())
        chooseClip(m_clips[m_selectedIndex]);
}

void PasteHelperPopoverController::chooseClip(const ClipItemPtr& clip)
{
    // The actions may end this popover: nothing of it is read after them.
    const ClipItemPtr chosen = clip;
    // Copied before dismiss runs, as is the clip, whose reference may point into m_clips. Both
    // locals outlive the popover if dismiss destroys it.
    const auto paste = m_actions.paste;
    if (m_actions.dismiss)
        m_actions.dismiss();
    if (paste)
        paste(chosen);
}

void PasteHelperPopoverController::chooseViewMore()
{
    // Here the shelf opens first and the helper goes second, the reverse of chooseClip(). The copy
    // keeps dismiss callable even if viewMore ends the popover.
    const auto dismiss = m_actions.dismiss;
    if (m_actions.viewMore)
        m_actions.viewMore();
    if (dismiss)
        dismiss();
}

void PasteHelperPopoverController::close()
{
    if (m_actions.dismiss)
        m_actions.dismiss();
}

QString PasteHelperPopoverController::recentCountText() const
{
    if (m_clips.isEmpty())
        return QStringLiteral("Choose a recent clip to paste");
    return QStringLiteral("%1 recent clip%2").arg(m_clips.size()).arg(m_clips.size() == 1 ? QString() : QStringLiteral("s"));
}

QString PasteHelperPopoverController::titleText(const ClipItem& clip)
{
    const QString title = clip.previewTitle().trimmed();
    // A title that is just the kind's own word tells the user nothing the badge does not, so
    // displayTitle() is used for it as for a blank one.
    if (!title.isEmpty() && title != kindWord(clip.kind()))
        return title;
    return clip.displayTitle();
}

QString PasteHelperPopoverController::detailText(const ClipItem& clip)
{
    const QString detail = clip.previewSubtitle().trimmed();
    if (detail.isEmpty())
        return kindWord(clip.kind());
    // Capture stores the count as bare digits ("102416 characters"); it is
    // shown as the cards show it, in the locale's way of writing numbers.
    static const QRegularExpression characterCount(QStringLiteral("^(\\d+) characters?$"));
    const QRegularExpressionMatch count = characterCount.match(detail);
    // Stays false when the text is no count, and also when the digits overflow 64 bits. In both
    // cases the detail is shown as stored.
    bool read = false;
    const qint64 characters = count.hasMatch() ? count.captured(1).toLongLong(&read) : 0;
    return read ? ClipCardPresentation::characterCountText(characters) : detail;
}

PasteHelperRowTexts PasteHelperPopoverController::rowTexts(const ClipItem& clip, const std::optional<QUrl>& fileURL)
{
    if (clip.kind() != ClipKind::file)
        return { titleText(clip).simplified(), detailText(clip).simplified() };
    // The card's own wording, from the presentation a card of it would have.
    const ClipCardPresentation presentation = ClipCardPresentation::make(clip, std::nullopt, rowFileURL(clip, fileURL));
    // A custom title of blanks does not count as a name, so such a clip keeps the card's file
    // name.
    const bool renamed = clip.customTitle() && !clip.customTitle()->trimmed().isEmpty();
    return { (renamed ? clip.displayTitle() : presentation.fileDisplayName).simplified(),
        presentation.fileHeaderDetail.simplified() };
}

std::optional<QUrl> PasteHelperPopoverController::rowFileURL(const ClipItem& clip, const std::optional<QUrl>& fileURL)
{
    if (fileURL || clip.kind() != ClipKind::file)
        return fileURL;
    const QString folder = clip.previewSubtitle().trimmed();
    // Only an absolute folder can be made into a file URL here. "/home/docs" with the title
    // "notes.txt" gives /home/docs/notes.txt; any other subtitle gives no URL.
    if (!folder.startsWith(u'/'))
        return std::nullopt;
    return QUrl::fromLocalFile(QDir(folder).filePath(clip.previewTitle().trimmed()));
}

QString PasteHelperPopoverController::badgeWord(ClipKind kind)
{
    switch (kind) {
    case ClipKind::text: return QStringLiteral("Text");
    case ClipKind::link: return QStringLiteral("Link");
    case ClipKind::image: return QStringLiteral("Image");
    case ClipKind::screenshot: return QStringLiteral("Shot");
    case ClipKind::file: return QStringLiteral("File");
    case ClipKind::color: return QStringLiteral("Color");
    case ClipKind::richText: return QStringLiteral("Formatted");
    case ClipKind::unknown: return QStringLiteral("Clip");
    }
    // Reached only by a value outside the enumerators above, such as one cast from a number.
    return QStringLiteral("Clip");
}

QString PasteHelperPopoverController::symbolName(ClipKind kind)
{
    // The same glyph a card shows for its kind.
    return CardPainter::kindSymbolName(kind);
}

} // namespace vorlen
