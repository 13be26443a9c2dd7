#pragma once

// A built tool started on a private X server, and what its process holds:
// shared by the memory benchmark and the tests of the tools on X. Linux only
// (/proc); needs xcb. Header-only, so that the tests can use it whether or
// not the benchmarks are built.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <unistd.h>

namespace ToolOnX {

// Fits the biggest tool window (1322 x 1052) with room for a frame.
inline constexpr char ScreenWidth[] = "1400";
inline constexpr char ScreenHeight[] = "1120";
inline constexpr int ServerStartMs = 20000;
inline constexpr int ToolStopMs = 10000;

// The environment variable through which an operator picks Qt's OpenGL
// integration on X.
inline constexpr char GlIntegrationVariable[] = "QT_XCB_GL_INTEGRATION";

// Files of an OpenGL driver stack as Qt's GLX integration loads it: the
// integration plugin, the vendor GLX library, the DRI driver, the LLVM it
// compiles shaders with and their helpers. The dispatch libraries that QtGui
// links (libGL.so.1, libGLX.so.0, libGLdispatch) are not among them.
inline bool isOpenGlDriverFile(const QString &path)
{
    static const QRegularExpression pattern(QStringLiteral(
        "xcb-glx-integration|/libGLX_|/libEGL_|/libglapi|/dri/|/libLLVM|/libgallium|/libdrm|"
        "/libxcb-dri|/libxcb-glx"));
    return pattern.match(path).hasMatch();
}

// An X server of its own on the first free display, listening on no network
// port: Xvfb, or where that is missing the VNC X server of the run command
// with its VNC port off.
class XServer
{
public:
    XServer() = default;
    ~XServer() { stop(); }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool start(QString *error)
    {
        struct Candidate
        {
            const char *program;
            QStringList arguments;
        };
        const QString size =
            QStringLiteral("%1x%2").arg(QLatin1String(ScreenWidth), QLatin1String(ScreenHeight));
        const Candidate candidates[] = {
            {"Xvfb",
             {QStringLiteral("-screen"), QStringLiteral("0"), size + QStringLiteral("x24")}},
            {"Xtigervnc",
             {QStringLiteral("-geometry"), size, QStringLiteral("-depth"), QStringLiteral("24"),
              QStringLiteral("-rfbport"), QStringLiteral("-1"), QStringLiteral("-SecurityTypes"),
              QStringLiteral("None")}},
        };
        for (const Candidate &candidate : candidates) {
            const QString path = QStandardPaths::findExecutable(QLatin1String(candidate.program));
            if (path.isEmpty())
                continue;
            m_name = QLatin1String(candidate.program);
            return startServer(path, candidate.arguments, error);
        }
        *error = QStringLiteral("no X server installed (neither Xvfb nor Xtigervnc)");
        return false;
    }

    QString name() const { return m_name; }
    QString display() const { return m_display; }

    bool hasExtension(const char *extension) const
    {
        auto *reply = xcb_query_extension_reply(
            m_connection,
            xcb_query_extension(m_connection, uint16_t(std::strlen(extension)), extension),
            nullptr);
        const bool present = reply && reply->present;
        std::free(reply);
        return present;
    }

    // A top-level window of process pid is mapped and viewable.
    bool showsWindowOf(qint64 pid) const
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        auto *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, screen->root), nullptr);
        if (!tree)
            return false;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        bool found = false;
        for (int i = 0; i < count && !found; ++i) {
            auto *attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable)
                found = windowPid(children[i]) == pid;
        }
        std::free(tree);
        return found;
    }

    // From now on the server reports every top-level window that is mapped,
    // for waitForMapOf(). Not asked for by default: nobody would read those
    // reports, and they would pile up in the connection.
    void watchMaps()
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_watchingMaps = true;
    }

    // Waits on the server for a top-level window of process pid to be
    // mapped (after watchMaps()), so the moment is the server's report, not
    // the next turn of a polling loop. size, when given, gets the window's
    // size. False after timeoutMs, or when the process left first.
    bool waitForMapOf(qint64 pid, int timeoutMs, QSize *size = nullptr,
                      const std::function<bool()> &stillRunning = {})
    {
        if (!m_watchingMaps)
            return false;
        QElapsedTimer timer;
        timer.start();
        const int fd = xcb_get_file_descriptor(m_connection);
        while (timer.elapsed() < timeoutMs) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                bool mapped = false;
                xcb_window_t window = XCB_WINDOW_NONE;
                if ((event->response_type & ~0x80) == XCB_MAP_NOTIFY) {
                    window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                    mapped = windowPid(window) == pid;
                }
                std::free(event);
                if (mapped) {
                    if (size)
                        *size = windowSize(window);
                    return true;
                }
            }
            if (xcb_connection_has_error(m_connection))
                return false;
            if (stillRunning && !stillRunning())
                return false;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 50);
        }
        return false;
    }

    void stop()
    {
        if (m_connection) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(ToolStopMs))
                m_server.kill();
            m_server.waitForFinished(ToolStopMs);
        }
        m_display.clear();
    }

private:
    bool startServer(const QString &path, const QStringList &arguments, QString *error)
    {
        // The server writes its display number to this pipe once it accepts
        // clients; only the write end goes to the server.
        int fds[2];
        if (::pipe(fds) != 0) {
            *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(path, QStringList{QStringLiteral("-displayfd"), QString::number(fds[1]),
                                         QStringLiteral("-nolisten"), QStringLiteral("tcp")} +
                                 arguments);
        const bool started = m_server.waitForStarted();
        ::close(fds[1]);
        QByteArray number;
        if (started)
            number = readLine(fds[0]);
        ::close(fds[0]);
        if (number.isEmpty()) {
            m_server.kill();
            m_server.waitForFinished(ToolStopMs);
            *error = QStringLiteral("%1 did not start: %2")
                         .arg(m_name, QString::fromLocal8Bit(m_server.readAll()).trimmed());
            return false;
        }
        m_display = QLatin1Char(':') + QString::fromLatin1(number);
        m_connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            *error = QStringLiteral("cannot connect to %1 on %2").arg(m_name, m_display);
            stop();
            return false;
        }
        m_pidAtom = internAtom("_NET_WM_PID");
        return true;
    }

    static QByteArray readLine(int fd)
    {
        QByteArray line;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ServerStartMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c = 0;
            if (::read(fd, &c, 1) != 1 || c == '\n')
                break;
            line.append(c);
        }
        return line;
    }

    xcb_atom_t internAtom(const char *name) const
    {
        auto *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    QSize windowSize(xcb_window_t window) const
    {
        auto *reply =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        const QSize size = reply ? QSize(reply->width, reply->height) : QSize();
        std::free(reply);
        return size;
    }

    qint64 windowPid(xcb_window_t window) const
    {
        auto *reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const quint32 *>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    QProcess m_server;
    QString m_name;
    QString m_display;
    xcb_connection_t *m_connection = nullptr;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    bool m_watchingMaps = false;
};

// Starts a tool on the server as an operator would start it: the X platform,
// a working directory and a simulated-port registry of its own, and Qt's
// OpenGL integration left to the tool unless glIntegration names one.
inline void startTool(QProcess &tool, const QString &program, const XServer &server,
                      const QString &workingDirectory, const QString &glIntegration = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QLatin1String(GlIntegrationVariable));
    if (!glIntegration.isEmpty())
        env.insert(QLatin1String(GlIntegrationVariable), glIntegration);
    env.insert(QStringLiteral("SPEAKER_VPORT_DIR"), workingDirectory + QStringLiteral("/vports"));
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(workingDirectory);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(program, QStringList());
}

inline void stopTool(QProcess &tool)
{
    if (tool.state() == QProcess::NotRunning)
        return;
    tool.terminate();
    if (!tool.waitForFinished(ToolStopMs))
        tool.kill();
    tool.waitForFinished(ToolStopMs);
}

// The files a process has mapped, each once.
inline QStringList mappedFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QSet<QString> files;
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const int slash = line.indexOf('/');
            if (slash >= 0)
                files.insert(QString::fromLocal8Bit(line.mid(slash)));
        }
    }
    QStringList sorted = files.values();
    sorted.sort();
    return sorted;
}

inline QStringList openGlDriverFiles(qint64 pid)
{
    QStringList driver;
    for (const QString &file : mappedFiles(pid)) {
        if (isOpenGlDriverFile(file))
            driver << file;
    }
    return driver;
}

struct Memory
{
    qint64 rssKb = -1;      // VmRSS
    qint64 pssKb = -1;      // Pss: shared pages split among the processes that map them
    qint64 openGlRssKb = 0; // resident in the OpenGL driver's files
};

inline Memory memoryOf(qint64 pid)
{
    Memory memory;
    const auto field = [](const QByteArray &line, const char *name) -> qint64 {
        if (!line.startsWith(name))
            return -1;
        return line.mid(int(std::strlen(name))).trimmed().split(' ').value(0).toLongLong();
    };
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                memory.rssKb = field(line, "VmRSS:");
        }
    }
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:"))
                memory.pssKb = field(line, "Pss:");
        }
    }
    // smaps: a header line per mapping (with its file, if any), then its
    // fields.
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (smaps.open(QIODevice::ReadOnly)) {
        bool inDriver = false;
        for (const QByteArray &line : smaps.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            if (!line.contains(':') || line.indexOf(' ') < line.indexOf(':')) {
                const int slash = line.indexOf('/');
                inDriver =
                    slash >= 0 && isOpenGlDriverFile(QString::fromLocal8Bit(line.mid(slash)));
            } else if (inDriver && line.startsWith("Rss:")) {
                memory.openGlRssKb += field(line, "Rss:");
            }
        }
    }
    return memory;
}

} // namespace ToolOnX
