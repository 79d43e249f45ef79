/*
 * Judges from Qt's options and the environment whether a window can open, at two depths: canShow()
 * looks for display names and for Wayland's default socket file, while problem() goes on to
 * connect to the display. preferReachablePlatform() may write QT_QPA_PLATFORM, which canShow() and
 * problem() read when no -platform is given, so it affects them only if it runs first. Those
 * checks work without an application object; drawingProblem() questions the loaded platform and
 * needs one. From both problem functions, an empty result means no objection.
 */
#include "programs/DisplayCheck.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QList>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformintegration.h>

#include <xcb/xcb.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// A set name counts without a look at its socket; waylandCompositorAnswers() is the test that
// connects.
bool waylandReachable(const QByteArray& waylandDisplay, const QByteArray& runtimeDir)
{
    if (!waylandDisplay.isEmpty())
        return true;
    // libwayland-client's default when WAYLAND_DISPLAY is unset.
    return !runtimeDir.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtimeDir + "/wayland-0"));
}

// The value of the last `name` (or its "--" form) among `arguments`.
QByteArray lastOptionValue(const QStringList& arguments, const char* name)
{
    const QString single = QLatin1String(name);
    const QString twice = QLatin1Char('-') + single;
    QByteArray value;
    // Starts at 1 to pass over the program's name and stops one short, so an option at the very
    // end, with no value after it, is ignored. Later matches overwrite earlier ones: "-platform
    // xcb --platform wayland" gives "wayland".
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == single || arguments[i] == twice)
            value = arguments[i + 1].toLocal8Bit();
    }
    return value;
}

// True when an X server takes a connection on `display` (its name, its
// authorization): what Qt's xcb platform needs first.
bool xServerAnswers(const QByteArray& display)
{
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    // xcb_connect() gives a connection object even when it fails, so failure shows only here, and
    // the object has to be released either way.
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// True when a compositor listens on the socket libwayland-client connects
// to: WAYLAND_DISPLAY (wayland-0 when unset), an absolute path or a name in
// XDG_RUNTIME_DIR. Read here rather than through libwayland, which would
// print its own line for a missing XDG_RUNTIME_DIR.
bool waylandCompositorAnswers(const QByteArray& waylandDisplay, const QByteArray& runtimeDir)
{
    const QByteArray name = waylandDisplay.isEmpty() ? QByteArrayLiteral("wayland-0") : waylandDisplay;
    const QByteArray path = name.startsWith('/') ? name : runtimeDir + '/' + name;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A bare name needs an absolute folder in front of it. The length must stay below the size of
    // sun_path: with Linux's 108 bytes, 107 is the longest path, and the zeroed byte after it ends
    // the string.
    if ((!name.startsWith('/') && !runtimeDir.startsWith('/')) || path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    // A socket file left behind by a compositor that has ended still exists but refuses the
    // connection, which a test for the file alone would miss.
    const bool answers = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return answers;
}

} // namespace

bool DisplayCheck::canShow(const QByteArray& qpaPlatform, const QByteArray& display,
                           const QByteArray& waylandDisplay, const QByteArray& runtimeDir)
{
    const QByteArray forced = qpaPlatform.trimmed();
    // Nothing is forced, so either display name will do.
    if (forced.isEmpty())
        return !display.isEmpty() || !waylandDisplay.isEmpty();
    // One usable entry is enough. With "wayland:x;xcb", the options after ':' are cut off, and xcb
    // still counts when Wayland has no display.
    for (const QByteArray& entry : forced.split(';')) {
        const QByteArray name = entry.split(':').first().trimmed();
        if (name.isEmpty())
            continue;
        if (name == "xcb") {
            if (!display.isEmpty())
                return true;
        } else if (name.startsWith("wayland")) {
            if (waylandReachable(waylandDisplay, runtimeDir))
                return true;
        } else {
            return true;
        }
    }
    return false;
}

bool DisplayCheck::canShow(const QStringList& arguments)
{
    QByteArray platform = platformArgument(arguments);
    // An empty option value counts as none, so the environment then decides.
    if (platform.isEmpty())
        platform = qgetenv("QT_QPA_PLATFORM");
    return canShow(platform, xDisplay(arguments), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_RUNTIME_DIR"));
}

QByteArray DisplayCheck::platformArgument(const QStringList& arguments)
{
    return lastOptionValue(arguments, "-platform");
}

QByteArray DisplayCheck::displayArgument(const QStringList& arguments)
{
    return lastOptionValue(arguments, "-display");
}

QByteArray DisplayCheck::xDisplay(const QStringList& arguments)
{
    const QByteArray given = displayArgument(arguments);
    return given.isEmpty() ? qgetenv("DISPLAY") : given;
}

QByteArray DisplayCheck::platformToForce(const QByteArray& qpaPlatform, const QByteArray& display,
                                         const QByteArray& waylandDisplay)
{
    // With nothing forced, no X display and WAYLAND_DISPLAY=wayland-1, this gives "wayland"; with
    // DISPLAY=:0 as well, it gives nothing and Qt chooses.
    if (qpaPlatform.trimmed().isEmpty() && display.isEmpty() && !waylandDisplay.isEmpty())
        return QByteArrayLiteral("wayland");
    return QByteArray();
}

void DisplayCheck::preferReachablePlatform(const QStringList& arguments)
{
    QByteArray forced = platformArgument(arguments);
    if (forced.isEmpty())
        forced = qgetenv("QT_QPA_PLATFORM");
    const QByteArray platform = platformToForce(forced, xDisplay(arguments), qgetenv("WAYLAND_DISPLAY"));
    // A platform comes back only when none was forced, so this never overwrites a choice already
    // made.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

QByteArray DisplayCheck::problem(const QStringList& arguments)
{
    // The cheap test comes first, so no connection is tried when no display is named.
    if (!canShow(arguments))
        return message();
    QByteArray forced = platformArgument(arguments);
    if (forced.isEmpty())
        forced = qgetenv("QT_QPA_PLATFORM");
    QList<QByteArray> names;
    for (const QByteArray& entry : forced.trimmed().split(';')) {
        const QByteArray name = entry.split(':').first().trimmed();
        if (!name.isEmpty())
            names << name;
    }
    // Unforced, Qt 6 takes xcb, with Wayland first in a Wayland session.
    if (names.isEmpty()) {
        // The order matters: the loop below tries the names from first to last, and its first
        // failure is the one reported.
        if (qgetenv("XDG_SESSION_TYPE") == "wayland")
            names << QByteArrayLiteral("wayland");
        names << QByteArrayLiteral("xcb");
    }
    const QByteArray display = xDisplay(arguments);
    const QByteArray waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    QByteArray silent;
    for (const QByteArray& name : names) {
        QByteArray line;
        if (name == "xcb") {
            // An entry without a display is passed over without a line of its own, leaving the
            // later entries their turn.
            if (display.isEmpty())
                continue;
            if (xServerAnswers(display))
                return QByteArray();
            line = "kalmorix: cannot connect to the X display " + display;
        } else if (name.startsWith("wayland")) {
            // An inherited connection is Qt's to take; it cannot be tried first.
            if (qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
                return QByteArray();
            if (!waylandReachable(waylandDisplay, runtimeDir))
                continue;
            if (waylandCompositorAnswers(waylandDisplay, runtimeDir))
                return QByteArray();
            line = "kalmorix: cannot connect to the Wayland display "
                + (waylandDisplay.isEmpty() ? QByteArrayLiteral("wayland-0") : waylandDisplay);
        } else {
            // Other platforms have no display to try here; what they can draw is left to
            // drawingProblem().
            return QByteArray();
        }
        // Keeps the first failure only: for "wayland;xcb" with neither answering, the Wayland line
        // is printed. A later entry that answers discards it by returning empty.
        if (silent.isEmpty())
            silent = line + "; --render needs none\n";
    }
    // No line was kept when every entry was passed over, so the general message stands in.
    return silent.isEmpty() ? QByteArray(message()) : silent;
}

QByteArray DisplayCheck::drawingProblem()
{
    // Qt 6's QOpenGLWidget needs both ("not supported on this platform"
    // otherwise) and then crashes at its first paint.
    const QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    // Both capabilities are required; a platform with only one of them is refused.
    if (integration && integration->hasCapability(QPlatformIntegration::OpenGL)
        && integration->hasCapability(QPlatformIntegration::RhiBasedRendering))
        return QByteArray();
    return "kalmorix: Qt's " + QGuiApplication::platformName().toLocal8Bit()
        + " platform cannot draw the show (it has no OpenGL windows); --render needs no display\n";
}

const char* DisplayCheck::message()
{
    // A string literal, so the pointer stays valid for the whole run and nobody frees it.
    return "kalmorix: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
           "--render needs none\n";
}
