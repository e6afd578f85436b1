/*
 * Draws small pictures with QPainter and joins them to clips, giving a fixed set of inputs to show
 * or measure cards with. A recipe goes through sampleInputs, which makes the clip, adds the
 * picture, preview state and file link, and builds the presentation last, from the finished clip.
 * cardSamples gathers the results into a table that names each sample and states its canvas style.
 * The drawing functions share no state and use no files, random values or text, so their pictures
 * do not depend on installed fonts or on the order of calls.
 */
#pragma once

// Cards of every kind and canvas style with pictures drawn in code, for the
// view's review sheets and probes and for the painting benchmark.

#include "CardTestSupport.h"
#include "cards/CardInputs.h"
#include "cards/ClipCardCanvasStyle.h"
#include "cards/ClipCardPresentation.h"
#include "platform/PasteboardTypes.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace vorlen::test {

// An opaque landscape: sky, sun and two hills.
inline QImage samplePhoto(QSize size = { 448, 300 })
{
    // A QImage made from a size and a format starts with undefined pixels. There is no fill here
    // because the sky gradient below covers the whole rectangle.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(255, 140, 90));
    sky.setColorAt(1, QColor(120, 70, 160));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 220, 120));
    // Positions are fractions of the size, so the scene keeps its layout at any size a caller asks
    // for. At 448 by 300 the sun is centred at about (305, 126) with a radius of 42.
    p.drawEllipse(QPointF(size.width() * 0.68, size.height() * 0.42), size.height() * 0.14, size.height() * 0.14);
    p.setBrush(QColor(60, 40, 90));
    // The hills are ellipses larger than the space left for them, and the image edge cuts off the
    // rest. At 448 by 300 this one runs from x = -90 to 314 and from y = 186 to 426, so only its
    // upper part shows.
    p.drawEllipse(QRectF(-size.width() * 0.2, size.height() * 0.62, size.width() * 0.9, size.height() * 0.8));
    p.setBrush(QColor(35, 25, 60));
    // Drawn last so that it stands in front of the first hill where the two overlap.
    p.drawEllipse(QRectF(size.width() * 0.35, size.height() * 0.7, size.width() * 0.9, size.height() * 0.8));
    return image;
}

// A window with a title bar, a sidebar and lines of text.
inline QImage sampleScreenshot()
{
    QImage image(QSize(480, 300), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(246, 246, 248));
    p.fillRect(QRect(0, 0, 480, 28), QColor(222, 222, 226));
    p.fillRect(QRect(0, 28, 120, 272), QColor(232, 234, 240));
    // The three buttons sit 18 pixels apart, at x = 14, 32 and 50, with hues 0, 40 and 80.
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor::fromHsv(i * 40, 200, 230));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(14 + i * 18, 14), 5, 5);
    }
    for (int line = 0; line < 9; ++line)
        p.fillRect(QRect(140, 50 + line * 24, 300 - (line * 37) % 120, 8), QColor(180, 184, 194));
    // Painted after the loop because it lies over the start of the first text line, which would
    // otherwise cover it.
    p.fillRect(QRect(140, 50, 90, 10), QColor(0, 122, 255));
    return image;
}

// A dark mark on a clear ground, as a site's logo arrives.
inline QImage sampleLogo()
{
    QImage image(QSize(200, 200), QImage::Format_ARGB32_Premultiplied);
    // The ground stays visible around the mark, so it has to be cleared first; unlike the photo,
    // nothing painted later covers the undefined pixels.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 24, 30), 18));
    // The pen is 18 wide and centred on the outline, so the ring reaches from 31 to 169. No brush
    // is set yet, which leaves its inside clear.
    p.drawEllipse(QRectF(40, 40, 120, 120));
    p.setBrush(QColor(20, 24, 30));
    // The wide pen is still set and adds 9 pixels on every side, so the 16 by 60 bar comes out 34
    // by 78.
    p.drawRect(QRectF(92, 70, 16, 60));
    return image;
}

// Square album art: bands of colour and a disc.
inline QImage sampleArtwork()
{
    QImage image(QSize(300, 300), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs from corner to corner, so both axes change colour.
    QLinearGradient ground(0, 0, 300, 300);
    ground.setColorAt(0, QColor(20, 160, 140));
    ground.setColorAt(1, QColor(30, 40, 120));
    p.fillRect(image.rect(), ground);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 200, 60));
    p.drawEllipse(QPointF(150, 150), 80, 80);
    // The hole in the disc is painted in the gradient's end colour, not cut out, so the artwork
    // stays opaque throughout.
    p.setBrush(QColor(30, 40, 120));
    p.drawEllipse(QPointF(150, 150), 14, 14);
    return image;
}

// A document icon with a folded corner and a coloured band, on a clear ground.
inline QImage sampleFileIcon(QColor band)
{
    QImage image(QSize(128, 128), QImage::Format_ARGB32_Premultiplied);
    // The area outside the page must be transparent, and a new QImage does not start that way.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.moveTo(24, 8);
    page.lineTo(84, 8);
    // The step from (84, 8) to (104, 28) cuts off the top right corner, which is the fold.
    page.lineTo(104, 28);
    page.lineTo(104, 120);
    page.lineTo(24, 120);
    // Closing the path gives the left edge its outline too; without it the pen would stop at the
    // bottom left corner.
    page.closeSubpath();
    p.setPen(QPen(QColor(190, 190, 196), 2));
    p.setBrush(QColor(252, 252, 252));
    p.drawPath(page);
    // The page's grey outline must not run round the band as well.
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRoundedRect(QRectF(34, 74, 60, 26), 4, 4);
    return image;
}

// The first page of a document.
inline QImage samplePage()
{
    QImage image(QSize(300, 400), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    p.fillRect(QRect(30, 36, 180, 16), QColor(40, 40, 48));
    // The same remainder trick as in the screenshot: widths start 240, 211, 182, 223 and stay
    // above 170. The last line ends at y = 347, inside the 400 high page.
    for (int line = 0; line < 14; ++line)
        p.fillRect(QRect(30, 80 + line * 20, 240 - (line * 29) % 70, 7), QColor(150, 150, 160));
    return image;
}

// Turns a recipe into complete card inputs. The state defaults to ready even when no thumbnail is
// given, so a loading or unavailable card has to ask for its state. The text preview goes into the
// presentation alone, while the file link goes into both the inputs and the presentation.
inline CardInputs sampleInputs(const ClipRecipe& recipe, QImage thumbnail = {},
    ClipPreviewState state = ClipPreviewState::ready, const std::optional<QString>& textPreview = std::nullopt,
    const std::optional<QUrl>& fileURL = std::nullopt)
{
    CardInputs inputs = CardInputs::forClip(makeClip(recipe));
    inputs.thumbnail = std::move(thumbnail);
    inputs.previewState = state;
    inputs.fileURL = fileURL;
    // The second folder has the id "work", which is what a recipe puts in categoryRaw to place its
    // clip there. A recipe naming another folder would need an entry for it here.
    inputs.categories = { ClipCategory::history(), ClipCategory { "work", "Work", ClipFolderColor::green, {} } };
    // Built after the clip has all its recipe values, because it is made from them. Code that
    // changes the clip later does not get a new presentation from here.
    inputs.presentation = std::make_shared<const ClipCardPresentation>(
        ClipCardPresentation::make(*inputs.clip, textPreview, fileURL));
    return inputs;
}

// One row of the sample table. The style is written by hand next to the inputs and not worked out
// from them, so a change to a row's kind or picture may call for a change of style as well.
struct CardSample {
    QString name;
    CardInputs inputs;
    ClipCardCanvasStyle style;
};

// The payload name and size are the same on every call, so two of these differ in type and role
// alone. No payload bytes are created for the reference.
inline ClipRepresentation sampleRepresentation(const QString& type, ClipRepresentationRole role)
{
    return ClipRepresentation { type, role, ClipPayloadRef { QStringLiteral("payload"), 1000 }, std::nullopt };
}

// A copy of three files from one folder, as capture keeps it: one file link each.
inline QList<ClipRepresentation> threeFileRepresentations()
{
    // All three entries have the same type and role; the file name, used both as payload name and
    // as suggested name, is what tells them apart.
    QList<ClipRepresentation> files;
    for (const char* name : { "notes.txt", "budget.xlsx", "photo.png" })
        files.append(ClipRepresentation { QStringLiteral("text/uri-list"), ClipRepresentationRole::fileURL,
            ClipPayloadRef { QString::fromLatin1(name), 40 }, QString::fromLatin1(name) });
    return files;
}

// Derived from the representations so that the links keep the same names and the same order.
inline QList<QUrl> threeFileURLs()
{
    QList<QUrl> urls;
    // The loop dereferences suggestedFilename without a check, so every entry in
    // threeFileRepresentations must have one.
    for (const ClipRepresentation& file : threeFileRepresentations())
        urls.append(QUrl::fromLocalFile(QStringLiteral("/home/ada/Documents/") + *file.suggestedFilename));
    return urls;
}

// Makes new clips on every call, so a caller may change what it gets without touching another
// caller's samples. The list order is the table order, with the favourite last.
inline std::vector<CardSample> cardSamples()
{
    using Style = ClipCardCanvasStyle;
    // Seven lines, two of them blank, with a comment, a string and indentation. The longest has 30
    // characters.
    const QString code = QStringLiteral("def greet(name):\n    # say hello\n    message = \"Hello, \" + name\n\n"
                                        "    return message.upper()\n\nprint(greet(\"Ada\"))");
    // The second line has 48 characters with its indent, against 32 for the next longest, so it is
    // the one meant to wrap.
    const QString wrappedCode = QStringLiteral("def load(path):\n    with open(path, encoding=\"utf-8\") as source:\n"
                                               "        return json.load(source)\n\nsettings = load(\"settings.json\")");
    const QString prose = QStringLiteral("Pick up the prints before six, then meet Sam at the corner café. "
                                         "Bring the spare key and the blue folder with the lease.");
    // Holds a heading line, a body line and two indented bullets, so the layout of a list is in
    // the text itself.
    const QString rich = QStringLiteral("Quarterly Notes\nRevenue grew in every region, led by the north.\n"
                                        "    • Hiring stays flat\n    • Travel budget halves");
    const QUrl report = QUrl::fromLocalFile(QStringLiteral("/home/ada/Documents/report.pdf"));
    const QUrl archive = QUrl::fromLocalFile(QStringLiteral("/home/ada/Downloads/photos-2024.zip"));
    const QUrl sheet = QUrl::fromLocalFile(QStringLiteral("/home/ada/Documents/budget.xlsx"));
    const QUrl video = QUrl::fromLocalFile(QStringLiteral("/home/ada/Videos/holiday.mp4"));
    const ClipRepresentation preview = sampleRepresentation(QString(PasteboardType::previewImage), ClipRepresentationRole::png);
    const ClipRepresentation pdf = sampleRepresentation(QStringLiteral("application/pdf"), ClipRepresentationRole::pdf);
    const ClipRepresentation figma = sampleRepresentation(QStringLiteral("application/x-figma-object"), ClipRepresentationRole::raw);

    // Designated initialisers have to follow the order of the fields in ClipRecipe, and a field
    // that is left out keeps its default there. The empty braces after a recipe stand for no
    // thumbnail and are needed to reach the state argument behind it.
    std::vector<CardSample> samples {
        { "text", sampleInputs({ .previewTitle = prose, .payloadByteCount = 140 }), Style::text },
        { "code", sampleInputs({ .previewTitle = code, .sourceName = "Code" }), Style::code },
        { "code with a wrapped line", sampleInputs({ .previewTitle = wrappedCode, .sourceName = "Code" }), Style::code },
        { "rich text", sampleInputs({ .kind = ClipKind::richText, .previewTitle = rich, .sourceName = "LibreOffice Writer" }),
            Style::text },
        { "link with preview", sampleInputs({ .kind = ClipKind::link, .previewTitle = "Evening light over the hills",
            .previewSubtitle = "https://photos.example.org/evening", .sourceName = "Firefox" }, samplePhoto({ 420, 260 })),
            Style::artwork },
        { "link with a logo", sampleInputs({ .kind = ClipKind::link, .previewTitle = "Example Domain",
            .previewSubtitle = "https://example.com/", .sourceName = "Firefox" }, sampleLogo()), Style::artwork },
        { "music link", sampleInputs({ .kind = ClipKind::link, .previewTitle = "Blue in Green",
            .previewSubtitle = "Miles Davis", .sourceName = "Firefox" }, sampleArtwork(), ClipPreviewState::ready,
            QStringLiteral("https://open.spotify.com/track/0aWMVrwxPNYkKmFthzmpRi")), Style::musicArtwork },
        { "map link", sampleInputs({ .kind = ClipKind::link, .previewTitle = "Brandenburg Gate",
            .previewSubtitle = "https://maps.google.com/?q=52.5163,13.3777", .sourceName = "Firefox" }, {},
            ClipPreviewState::ready, QStringLiteral("https://maps.google.com/?q=52.5163,13.3777")), Style::none },
        { "image", sampleInputs({ .kind = ClipKind::image, .previewTitle = "Image", .sourceName = "Image Viewer",
            .width = 1600, .height = 1071, .payloadByteCount = 2400000 }, samplePhoto()), Style::artwork },
        { "screenshot", sampleInputs({ .kind = ClipKind::screenshot, .previewTitle = "Screenshot", .sourceName = "Screenshot",
            .width = 1920, .height = 1200, .payloadByteCount = 890000 }, sampleScreenshot()), Style::artwork },
        { "PDF", sampleInputs({ .kind = ClipKind::file, .previewTitle = "report.pdf", .sourceName = "Files",
            .representations = { pdf, preview } }, samplePage(), ClipPreviewState::ready, std::nullopt, report), Style::artwork },
        { "archive file", sampleInputs({ .kind = ClipKind::file, .previewTitle = "photos-2024.zip", .sourceName = "Files" },
            sampleFileIcon(QColor(230, 160, 40)), ClipPreviewState::ready, std::nullopt, archive), Style::fileIcon },
        { "spreadsheet file", sampleInputs({ .kind = ClipKind::file, .previewTitle = "budget.xlsx", .sourceName = "Files",
            .categoryRaw = "work" }, sampleFileIcon(QColor(40, 170, 90)), ClipPreviewState::ready, std::nullopt, sheet),
            Style::fileIcon },
        { "three files", sampleInputs({ .kind = ClipKind::file, .previewTitle = "notes.txt",
            .previewSubtitle = "/home/ada/Documents", .sourceName = "Files", .representations = threeFileRepresentations() },
            sampleFileIcon(QColor(120, 130, 150)), ClipPreviewState::ready, std::nullopt, threeFileURLs().first()),
            Style::fileIcon },
        { "video file loading", sampleInputs({ .kind = ClipKind::file, .previewTitle = "holiday.mp4", .sourceName = "Files" }, {},
            ClipPreviewState::loading, std::nullopt, video), Style::none },
        { "light swatch", sampleInputs({ .kind = ClipKind::color, .previewTitle = "#F5E6A8", .sourceName = "Color Picker" }),
            Style::colorSwatch },
        { "dark swatch", sampleInputs({ .kind = ClipKind::color, .previewTitle = "#1E3A5F", .sourceName = "Color Picker" }),
            Style::colorSwatch },
        { "unknown", sampleInputs({ .kind = ClipKind::unknown, .previewTitle = "Clip", .sourceName = "Terminal" }), Style::none },
        { "design tool object", sampleInputs({ .kind = ClipKind::unknown, .previewTitle = "Frame 12", .sourceName = "Figma",
            .representations = { figma } }), Style::none },
        { "image loading", sampleInputs({ .kind = ClipKind::image, .previewTitle = "Image", .sourceName = "Image Viewer",
            .width = 800, .height = 600 }, {}, ClipPreviewState::loading), Style::none },
        { "link unavailable", sampleInputs({ .kind = ClipKind::link, .previewTitle = "Release notes",
            .previewSubtitle = "https://example.net/notes", .sourceName = "Firefox" }, {}, ClipPreviewState::unavailable),
            Style::none },
        { "from another computer", sampleInputs({ .previewTitle = "See you at 8", .sourceName = "Apple Handoff",
            .sourceBundleIdentifier = "com.apple.universalclipboard" }), Style::text },
    };
    // A favourite in a user folder: the folder's colour, the kind's heading and the star.
    CardSample favourite { "favourite in a folder", sampleInputs({ .previewTitle = "ada@example.org", .categoryRaw = "work" }),
        Style::text };
    // The recipe has no field for a favourite, so the flag is set on the finished clip, which is
    // why this sample is built outside the table.
    favourite.inputs.clip->setIsFavorite(true);
    // The inputs were filled before the flag was set, so the revision is read again to match the
    // clip as it is now.
    favourite.inputs.clipRevision = favourite.inputs.clip->revision();
    samples.push_back(std::move(favourite));
    return samples;
}

} // namespace vorlen::test
