#include "platform/x11/X11FrontmostApplication.h"

#include "platform/Log.h"
#include "platform/linux/ApplicationNamer.h"
#include "platform/x11/XcbDisplay.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QWindow>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vorlen {

struct X11FrontmostApplication::Impl {
    ApplicationNamer namer;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;

    explicit Impl(std::shared_ptr<DesktopEntryCatalog> catalog)
        : namer(std::move(catalog))
    {
        const auto opened = openXcbDisplay();
        if (!opened) {
            qCWarning(lcPlatform) << "frontmost application: cannot connect to the display";
            return;
        }
        connection = opened->connection;
        root = opened->root;
    }
    ~Impl()
    {
        if (connection)
            xcb_disconnect(connection);
    }

    bool valid() const { return connection && !xcb_connection_has_error(connection); }

    xcb_atom_t atom(const char* name)
    {
        return internAtom(connection, name);
    }

    // A window property's raw value (at most 16 MB), or none when it is not set.
    std::optional<QByteArray> property(xcb_window_t window, const char* name, xcb_atom_t type = XCB_GET_PROPERTY_TYPE_ANY)
    {
        const xcb_atom_t a = atom(name);
        if (a == XCB_NONE)
            return std::nullopt;
        auto cookie = xcb_get_property(connection, false, window, a, type, 0, 4 * 1024 * 1024);
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, cookie, nullptr));
        if (!reply || reply->type == XCB_NONE)
            return std::nullopt;
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
            xcb_get_property_value_length(reply.get()));
    }

    std::optional<uint32_t> cardinal(xcb_window_t window, const char* name)
    {
        auto value = property(window, name);
        if (!value || value->size() < 4)
            return std::nullopt;
        uint32_t result;
        std::memcpy(&result, value->constData(), 4);
        return result;
    }

    QString text(xcb_window_t window, const char* name)
    {
        auto value = property(window, name);
        if (!value)
            return {};
        return QString::fromUtf8(*value).section(QChar(0), 0, 0).trimmed();
    }

    // _NET_WM_ICON: width, height, then ARGB pixels, for several sizes; the
    // largest that fits our limit, else the smallest.
    std::optional<QByteArray> windowIcon(xcb_window_t window)
    {
        auto value = property(window, "_NET_WM_ICON", XCB_ATOM_CARDINAL);
        if (!value)
            return std::nullopt;
        const auto* words = reinterpret_cast<const uint32_t*>(value->constData());
        const qsizetype count = value->size() / 4;
        qsizetype bestOffset = -1;
        uint32_t bestWidth = 0, bestHeight = 0;
        for (qsizetype offset = 0; offset + 2 <= count;) {
            const uint32_t width = words[offset], height = words[offset + 1];
            if (width == 0 || height == 0 || width > 4096 || height > 4096 || qsizetype(width) * height > count - offset - 2)
                break;
            constexpr std::uint32_t maxIconSide = FrontmostApplicationInfo::iconPixelSide;
            const bool fits = width <= maxIconSide && height <= maxIconSide;
            const bool bestFits = bestWidth <= maxIconSide && bestHeight <= maxIconSide;
            if (bestOffset < 0 || (fits && (!bestFits || width > bestWidth)) || (!fits && !bestFits && width < bestWidth)) {
                bestOffset = offset;
                bestWidth = width;
                bestHeight = height;
            }
            offset += 2 + qsizetype(width) * height;
        }
        if (bestOffset < 0)
            return std::nullopt;
        // Windows of one application carry the same pixels: those name the icon.
        const QByteArrayView pixels(reinterpret_cast<const char*>(words + bestOffset), (2 + qsizetype(bestWidth) * bestHeight) * 4);
        return namer.icon(QStringLiteral("window:%1").arg(qHash(pixels), 0, 16), [&] {
            QImage image(int(bestWidth), int(bestHeight), QImage::Format_ARGB32);
            for (uint32_t y = 0; y < bestHeight; ++y)
                std::memcpy(image.scanLine(int(y)), words + bestOffset + 2 + qsizetype(y) * bestWidth, bestWidth * 4);
            return ApplicationNamer::pngOf(image);
        });
    }

    static QWindow* ownWindow(xcb_window_t window)
    {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return nullptr;
        for (QWindow* own : QGuiApplication::allWindows()) {
            if (own->handle() && own->winId() == window)
                return own;
        }
        return nullptr;
    }

    // The process behind a window as the server knows it: a window need not
    // say (a clipboard owner's hidden window seldom does), the server does
    // for every client on this machine.
    std::optional<uint32_t> clientPid(xcb_window_t window)
    {
        const xcb_query_extension_reply_t* res = xcb_get_extension_data(connection, &xcb_res_id);
        if (!res || !res->present)
            return std::nullopt;
        // Of the window's client, only its process id is asked for.
        xcb_res_client_id_spec_t wanted { window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID };
        XcbReply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &wanted), nullptr));
        if (!reply)
            return std::nullopt;
        for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem; xcb_res_client_id_value_next(&ids)) {
            const auto& [asked, length] = *ids.data;
            if ((asked.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && xcb_res_client_id_value_value_length(ids.data) >= 1)
                return *xcb_res_client_id_value_value(ids.data);
        }
        return std::nullopt;
    }

    static bool isOurs(const std::optional<uint32_t>& pid) { return pid && *pid == uint32_t(::getpid()); }

    // What a window of another program says of its application: its desktop
    // entry, else its class, else (when `namesProcess`) its executable.
    FrontmostApplicationInfo describe(xcb_window_t window, const std::optional<uint32_t>& pid, bool namesProcess)
    {
        QString wmInstance, wmClass;
        if (auto value = property(window, "WM_CLASS", XCB_ATOM_STRING)) {
            const QList<QByteArray> parts = value->split('\0');
            wmInstance = QString::fromLocal8Bit(parts.value(0));
            wmClass = QString::fromLocal8Bit(parts.value(1));
        }
        ApplicationNamer::WindowFacts facts;
        for (const char* name : { "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE" }) {
            const QString id = text(window, name);
            if (!id.isEmpty())
                facts.ids.append(id.endsWith(QLatin1String(".desktop")) ? id.chopped(8) : id);
        }
        facts.ids.append(wmClass);
        facts.ids.append(wmInstance);
        facts.ids.removeAll(QString());
        facts.windowClass = wmClass;
        facts.windowInstance = wmInstance;
        if (pid) {
            const QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(*pid)).symLinkTarget();
            facts.executable = QFileInfo(target).fileName();
        }

        FrontmostApplicationInfo info = namer.name(facts);
        if (info.name.isEmpty() && namesProcess && !facts.executable.isEmpty()) {
            info.identifier = facts.executable;
            info.name = facts.executable;
        }
        if (info.name.isEmpty() && !namesProcess) {
            info.name = text(window, "_NET_WM_NAME");
        }
        if (!info.iconPNGData)
            info.iconPNGData = windowIcon(window);
        return info;
    }

    // The program holding the clipboard. Its owner is often a hidden window
    // that names nothing; the client leader it points to, or the process
    // behind it, does.
    FrontmostApplicationInfo clipboardOwner()
    {
        XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(connection,
            xcb_get_selection_owner(connection, atom("CLIPBOARD")), nullptr));
        const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
        if (owner == XCB_NONE)
            return {};
        std::optional<uint32_t> pid = cardinal(owner, "_NET_WM_PID");
        if (!pid)
            pid = clientPid(owner);
        if (ownWindow(owner) || isOurs(pid))
            return namer.ownApplication();
        xcb_window_t named = owner;
        if (!property(owner, "WM_CLASS", XCB_ATOM_STRING)) {
            if (auto leader = property(owner, "WM_CLIENT_LEADER", XCB_ATOM_WINDOW); leader && leader->size() >= 4) {
                xcb_window_t window;
                std::memcpy(&window, leader->constData(), 4);
                if (window != XCB_NONE && property(window, "WM_CLASS", XCB_ATOM_STRING))
                    named = window;
            }
        }
        return describe(named, pid, true);
    }

    FrontmostApplicationInfo resolve()
    {
        if (!valid())
            return {};
        auto active = property(root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        if (!active || active->size() < 4)
            return {};
        xcb_window_t window;
        std::memcpy(&window, active->constData(), 4);
        if (window == XCB_NONE)
            return {};

        const std::optional<uint32_t> pid = cardinal(window, "_NET_WM_PID");
        QWindow* own = ownWindow(window);
        if (own || isOurs(pid)) {
            // A window manager may leave the property naming a window of ours
            // after it hid (the shelf): no window is active then, and a copy
            // made meanwhile did not come from this program.
            if (!own || !own->isVisible())
                return {};
            // With the shelf open a copy still comes from somewhere else (a
            // terminal that copies on selection, a clipboard tool): the
            // clipboard's owner says where, and names us only when we copied.
            return clipboardOwner();
        }
        return describe(window, pid, false);
    }
};

X11FrontmostApplication::X11FrontmostApplication(std::shared_ptr<DesktopEntryCatalog> catalog)
    : d(std::make_unique<Impl>(std::move(catalog)))
{
}

X11FrontmostApplication::~X11FrontmostApplication() = default;

FrontmostApplicationInfo X11FrontmostApplication::frontmostApplication()
{
    return d->resolve();
}

} // namespace vorlen
