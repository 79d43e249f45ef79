/*
 * Judges from the arguments and the environment whether a window can be shown, and picks Wayland
 * when only that is available. A -platform or -display argument wins over its environment
 * variable. preferReachablePlatform() works by setting QT_QPA_PLATFORM, so it must run before the
 * application object is created and reads it.
 */
#include "app/DisplayCheck.h"

#include <QFileInfo>
#include <QList>

namespace {

bool waylandReachable(const QByteArray& waylandDisplay, const QByteArray& runtimeDir)
{
    // A name that is set is taken at its word; no socket is looked for.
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
    // Skips the program's name and stops before the last word, which has no value after it. A
    // later match overwrites an earlier one.
    for (int i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == single || arguments[i] == twice)
            value = arguments[i + 1].toLocal8Bit();
    }
    return value;
}

} // namespace

bool DisplayCheck::canShow(const QByteArray& qpaPlatform, const QByteArray& display,
                           const QByteArray& waylandDisplay, const QByteArray& runtimeDir)
{
    const QByteArray forced = qpaPlatform.trimmed();
    // With no platform forced only the two variables count; the default Wayland socket is not
    // looked for.
    if (forced.isEmpty())
        return !display.isEmpty() || !waylandDisplay.isEmpty();
    // The list holds alternatives, so one reachable entry is enough. In "xcb:opt;wayland" the part
    // after the colon is dropped.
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
            // Other platform names are accepted without any check.
            return true;
        }
    }
    return false;
}

bool DisplayCheck::canShow(const QStringList& arguments)
{
    QByteArray platform = platformArgument(arguments);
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
    // An explicit platform or an X display leaves Qt's own choice alone.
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
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

const char* DisplayCheck::message()
{
    return "kalmorix: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
           "--render needs none\n";
}
