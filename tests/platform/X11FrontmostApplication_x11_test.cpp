#include "platform/x11/X11FrontmostApplication.h"
#include "platform/linux/XdgDesktopEntryCatalog.h"

#include "platform/X11PasteboardTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vorlen;
using namespace vorlen::test;

namespace {

// Desktop entries in a private data folder, found through XDG_DATA_HOME only.
class DesktopEntries final {
public:
    DesktopEntries()
    {
        m_previousHome = qgetenv("XDG_DATA_HOME");
        m_previousDirs = qgetenv("XDG_DATA_DIRS");
        QDir(m_dir.path()).mkpath(QStringLiteral("home/applications"));
        QDir(m_dir.path()).mkpath(QStringLiteral("system/applications"));
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("home")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", m_dir.filePath(QStringLiteral("system")).toLocal8Bit());
    }
    ~DesktopEntries()
    {
        qputenv("XDG_DATA_HOME", m_previousHome);
        qputenv("XDG_DATA_DIRS", m_previousDirs);
    }

    void add(const QString& id, const QString& body)
    {
        QFile file(m_dir.filePath(QStringLiteral("home/applications/") + id + QStringLiteral(".desktop")));
        file.open(QIODevice::WriteOnly);
        file.write(body.toUtf8());
    }

    QString iconPath(QSize size)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        const QString path = m_dir.filePath(QStringLiteral("icon.png"));
        image.save(path);
        return path;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_previousHome;
    QByteArray m_previousDirs;
};

QSize pngSize(const std::optional<QByteArray>& png)
{
    return png ? QImage::fromData(*png, "PNG").size() : QSize();
}

} // namespace

TEST(X11FrontmostApplicationTest, NamesTheActiveWindowThroughItsDesktopEntry)
{
    struct Case {
        const char* what;
        const char* desktopId; // nullptr: no entry at all
        const char* extraKeys;
        const char* expectedIdentifier;
        const char* expectedName;
        bool expectsIcon;
    };
    const Case cases[] = {
        { "by StartupWMClass", "org.example.Owner", "StartupWMClass=ClipboardOwner\n", "org.example.Owner", "Clipboard Owner", true },
        { "by file name", "clipboardowner", "", "clipboardowner", "Clipboard Owner", true },
        { "by executable", "owner-tool", "Exec=/opt/bin/clipboard_owner %U\n", "owner-tool", "Clipboard Owner", true },
        { "without an entry", nullptr, "", "ClipboardOwner", "ClipboardOwner", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DesktopEntries entries;
        if (c.desktopId) {
            entries.add(QLatin1String(c.desktopId),
                QStringLiteral("[Desktop Entry]\nType=Application\nName=Clipboard Owner\nName[xx]=Ignored\nIcon=%1\n%2")
                    .arg(entries.iconPath(QSize(512, 256)), QLatin1String(c.extraKeys)));
        }
        OwnerProcess owner;
        ASSERT_TRUE(owner.startOwnerProgram({ QStringLiteral("--text"), QStringLiteral("x") }));
        setActiveWindow(owner.window());

        X11FrontmostApplication resolver(std::make_shared<XdgDesktopEntryCatalog>());
        const FrontmostApplicationInfo info = resolver.frontmostApplication();
        EXPECT_EQ(info.identifier, QString::fromLatin1(c.expectedIdentifier));
        EXPECT_EQ(info.name, QString::fromLatin1(c.expectedName));
        if (c.expectsIcon) {
            // At the size a card draws it, and one copy for every clip of the application.
            EXPECT_EQ(pngSize(info.iconPNGData), QSize(FrontmostApplicationInfo::iconPixelSide, FrontmostApplicationInfo::iconPixelSide / 2));
            const FrontmostApplicationInfo again = resolver.frontmostApplication();
            ASSERT_TRUE(again.iconPNGData.has_value());
            EXPECT_EQ(again.iconPNGData->constData(), info.iconPNGData->constData());
        } else {
            EXPECT_FALSE(info.iconPNGData.has_value());
        }
    }
}

// While a window of ours is active (the shelf is open), a copy comes from the
// program that holds the clipboard: an editor, a terminal copying on
// selection, a clipboard tool. Its hidden owner window names nothing: the
// process behind it does, through its desktop entry or by itself. This
// program is named only when it copied.
TEST(X11FrontmostApplicationTest, WithOurWindowActiveTheClipboardsOwnerIsNamedAndNoWindowNamesNothing)
{
    DesktopEntries entries;
    entries.add(QStringLiteral("owner-tool"),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Clipboard Owner\nExec=/opt/bin/clipboard_owner %U\n"));
    QWidget window;
    window.show();
    const QString previousName = QApplication::applicationDisplayName();
    QApplication::setApplicationDisplayName(QStringLiteral("Vorlen"));
    setActiveWindow(quint32(window.winId()));
    X11FrontmostApplication resolver(std::make_shared<XdgDesktopEntryCatalog>());

    ASSERT_TRUE(setClipboardTextAsOwner(quint32(window.winId()), QStringLiteral("copied in our own rename field")));
    const FrontmostApplicationInfo own = resolver.frontmostApplication();
    EXPECT_EQ(own.name, QStringLiteral("Vorlen"));
    EXPECT_TRUE(own.identifier.has_value());

    {
        OwnerProcess owner;
        ASSERT_TRUE(owner.startOwnerProgram({ QStringLiteral("--text"), QStringLiteral("x") }));
        setActiveWindow(quint32(window.winId()));
        const FrontmostApplicationInfo info = resolver.frontmostApplication();
        EXPECT_EQ(info.name, QStringLiteral("Clipboard Owner"));
        EXPECT_EQ(info.identifier, QStringLiteral("owner-tool"));
    }
    {
        // A program without a desktop entry: its process's name.
        OwnerProcess owner;
        ASSERT_TRUE(owner.startXclip(QStringLiteral("UTF8_STRING"), "from a script"));
        // A loaded machine may take seconds to start xclip and hand it the clipboard.
        ASSERT_TRUE(waitUntil([] { return !QApplication::clipboard()->ownsClipboard() && clipboardOwnerWindow() != 0; }, 20000))
            << "xclip " << owner.describe() << "; the clipboard " << (QApplication::clipboard()->ownsClipboard() ? "ours" : "not ours")
            << ", its owner window " << clipboardOwnerWindow();
        const FrontmostApplicationInfo info = resolver.frontmostApplication();
        EXPECT_EQ(info.name, QStringLiteral("xclip"));
        EXPECT_EQ(info.identifier, QStringLiteral("xclip"));
    }
    // No one holds the clipboard: nothing to name ("Unknown" on the card).
    ASSERT_TRUE(waitUntil([] { return clipboardOwnerWindow() == 0; }, 20000));
    EXPECT_EQ(resolver.frontmostApplication(), FrontmostApplicationInfo {});
    QApplication::setApplicationDisplayName(previousName);

    // Hidden (the shelf after a paste), it is no longer what the user works
    // in, though a window manager may leave the property naming it.
    window.hide();
    QCoreApplication::processEvents();
    setActiveWindow(quint32(window.winId()));
    EXPECT_EQ(resolver.frontmostApplication(), FrontmostApplicationInfo {});

    setActiveWindow(0);
    EXPECT_EQ(resolver.frontmostApplication(), FrontmostApplicationInfo {});
}
