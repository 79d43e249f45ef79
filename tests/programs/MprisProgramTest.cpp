// The built program driven from outside as desktops, phones and shells drive
// a player (MPRIS): Debian's playerctl, and the test's own connection for what
// playerctl does not show (Seeked, PropertiesChanged, the window's calls), on
// a private session bus and an X server with openbox, both of the test's own.
#include "XShowWindow.h"
#include "show/ShowFiles.h"
#include "support/ChildProcess.h"
#include "support/PrivateDisplay.h"
#include "support/ProgramFixture.h"
#include "support/ToolEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.kalmorix");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A session bus that starts nothing on its own (no service files): only the
// program and the clients of the test are on it.
const char kBusConfig[] = "<busconfig>\n"
                          "  <type>session</type>\n"
                          "  <listen>unix:tmpdir=/tmp</listen>\n"
                          "  <policy context=\"default\">\n"
                          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          "    <allow eavesdrop=\"true\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "  </policy>\n"
                          "</busconfig>\n";

} // namespace

// What the test's connection hears on the bus: the players' Seeked and
// PropertiesChanged, and every org.mpris name that gets an owner.
class BusEar : public QObject
{
    Q_OBJECT

public:
    QList<qlonglong> m_seeked;
    QList<QPair<QString, QVariantMap>> m_changes;
    QStringList m_mprisNames;

    // PropertiesChanged said `name` is now `value` on `interface`.
    bool heard(const QString& interface, const QString& name, const QVariant& value) const
    {
        for (const auto& change : m_changes) {
            if (change.first == interface && change.second.contains(name) && change.second.value(name) == value)
                return true;
        }
        return false;
    }

    void clear()
    {
        m_seeked.clear();
        m_changes.clear();
        m_mprisNames.clear();
    }

public slots:
    void seeked(qlonglong position) { m_seeked << position; }

    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated)
    {
        QVariantMap all = changed;
        for (const QString& name : invalidated)
            all.insert(name, QVariant());
        m_changes.append({interface, all});
    }

    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
    {
        Q_UNUSED(oldOwner);
        if (name.startsWith(QLatin1String("org.mpris.")) && !newOwner.isEmpty())
            m_mprisNames << name;
    }
};

class MprisProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_work;
    QProcess m_windowManager;
    QProcess m_bus;
    QString m_address;
    const QString m_connectionName = QStringLiteral("mpris-test");
    BusEar m_ear;
    XShowWindow m_x;
    // The programs of the current test; the first one's window once found.
    std::unique_ptr<QProcess> m_program;
    std::unique_ptr<QProcess> m_second;
    unsigned long m_window = 0;

    QDBusConnection bus() const { return QDBusConnection(m_connectionName); }

    // The program in the working directory (whose data/ has the show's
    // pictures and 4 s of music) on SDL's dummy driver and, with `onBus`,
    // on the test's session bus.
    std::unique_ptr<QProcess> launch(const QStringList& arguments, bool onBus = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (onBus)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work.path());
        auto program = std::make_unique<QProcess>();
        dieWithTest(*program);
        program->setProcessEnvironment(env);
        program->setWorkingDirectory(m_work.path());
        program->start(QStringLiteral(KALMORIX_PROGRAM), arguments);
        return program;
    }

    void startProgram(const QStringList& arguments, bool onBus = true)
    {
        m_program = launch(arguments, onBus);
        m_window = 0;
    }

    // Whether the window's ask for full screen comes to be `wanted` and
    // stands there for 300 ms, within 30 s. The window manager writes
    // _NET_WM_STATE after Qt's own state has changed, and writes it again as
    // it maps a window it had minimized, so one reading may catch it midway.
    bool fullScreenSettlesAt(bool wanted)
    {
        const QDeadlineTimer deadline(30000);
        QElapsedTimer held;
        while (!deadline.hasExpired()) {
            if (m_x.asksForFullScreen(m_window) != wanted)
                held.invalidate();
            else if (!held.isValid())
                held.start();
            else if (held.elapsed() >= 300)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // Waits for the program's window and for playerctl to list it alone as
    // "kalmorix"; what went wrong, or nothing.
    QByteArray waitForPlayer()
    {
        const QDeadlineTimer deadline(120000);
        if (!m_program->waitForStarted())
            return "the program did not start";
        QString listed;
        while (!deadline.hasExpired() && m_program->state() == QProcess::Running) {
            if (!m_window)
                m_window = m_x.find(m_program->processId(), "KALMORIX");
            listed = playerctl({QStringLiteral("-l")});
            if (m_window && listed == QLatin1String("kalmorix"))
                return QByteArray();
            QTest::qWait(50);
        }
        return "not listed (playerctl -l: " + listed.toUtf8() + "); window "
            + (m_window ? "found" : "not found") + "; the program "
            + (m_program->state() == QProcess::Running ? "runs" : "ended") + ", saying: "
            + m_program->readAllStandardError();
    }

    // Waits for `program` to end; what went wrong, or nothing when it ended
    // with status 0.
    QByteArray waitForZero(QProcess& program)
    {
        const QDeadlineTimer deadline(60000);
        // The event loop runs meanwhile: the test's connection hears the bus.
        while (program.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(50);
        if (program.state() != QProcess::NotRunning)
            return "still running after 60 s";
        if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
            return "ended with " + QByteArray(program.exitStatus() == QProcess::NormalExit ? "status " : "signal ")
                + QByteArray::number(program.exitCode()) + ", saying: " + program.readAllStandardError();
        return QByteArray();
    }

    // playerctl's standard output, trimmed, on the test's bus; when it
    // fails, "exit N: " and what it said on standard error.
    QString playerctl(const QStringList& arguments)
    {
        QProcess client;
        QProcessEnvironment env = toolEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        client.setProcessEnvironment(env);
        dieWithTest(client);
        client.start(QStringLiteral("playerctl"), arguments);
        if (!client.waitForFinished(30000)) {
            stopProcess(client);
            return QStringLiteral("did not finish");
        }
        if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
            return QStringLiteral("exit %1: %2")
                .arg(client.exitCode())
                .arg(QString::fromUtf8(client.readAllStandardError()).trimmed());
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    }

    QString kalmorix(const QStringList& arguments)
    {
        return playerctl(QStringList{QStringLiteral("-p"), QStringLiteral("kalmorix")} + arguments);
    }

    // A property of the show at `service`, read by the test's connection;
    // invalid when it cannot be read.
    QVariant property(const QString& interface, const QString& name, const QString& service = kService)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(service, kPath, kProperties, QStringLiteral("Get"));
        get << interface << name;
        const QDBusMessage reply = bus().call(get, QDBus::Block, 30000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return QVariant();
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    QDBusMessage setProperty(const QString& interface, const QString& name, const QVariant& value)
    {
        QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
        set << interface << name << QVariant::fromValue(QDBusVariant(value));
        return bus().call(set, QDBus::Block, 30000);
    }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
        message.setArguments(arguments);
        return bus().call(message, QDBus::Block, 30000);
    }

    // Every message the bus sent the test's connection before now has been
    // handed to m_ear: the bus answers in order, and Qt delivers what came
    // before the answer first.
    void hearEverythingSoFar()
    {
        const QString daemon = QStringLiteral("org.freedesktop.DBus");
        const QDBusMessage ask = QDBusMessage::createMethodCall(daemon, QStringLiteral("/org/freedesktop/DBus"), daemon,
                                                                QStringLiteral("GetId"));
        QCOMPARE(bus().call(ask, QDBus::Block, 30000).type(), QDBusMessage::ReplyMessage);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        QVERIFY(m_x.isOpen());
        const QDir work(m_work.path());
        VERIFY_NO_FAULT(makeShowData(work));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty(),
                 "playerctl is needed (scripts/install-deps installs it)");

        VERIFY_NO_FAULT(startWindowManager(m_windowManager));
        QTRY_VERIFY_WITH_TIMEOUT(m_x.hasWindowManager(), 30000);

        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        QVERIFY2(!daemon.isEmpty(), "dbus-daemon is needed (scripts/install-deps installs it)");
        QFile config(work.filePath(QStringLiteral("session.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(kBusConfig);
        config.close();
        m_bus.setProcessEnvironment(toolEnvironment());
        dieWithTest(m_bus);
        m_bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 30000);
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();

        QDBusConnection connection = QDBusConnection::connectToBus(m_address, m_connectionName);
        QVERIFY2(connection.isConnected(), qPrintable(connection.lastError().message()));
        // From any sender: with two shows on the bus each is heard.
        QVERIFY(connection.connect(QString(), kPath, kPlayer, QStringLiteral("Seeked"), &m_ear,
                                   SLOT(seeked(qlonglong))));
        QVERIFY(connection.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), &m_ear,
                                   SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        QVERIFY(connection.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), &m_ear,
                                   SLOT(nameOwnerChanged(QString, QString, QString))));
    }

    void init()
    {
        m_ear.clear();
    }

    void cleanup()
    {
        for (std::unique_ptr<QProcess>* program : {&m_program, &m_second}) {
            if (*program)
                stopProcess(**program);
            program->reset();
        }
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(m_connectionName);
        stopProcess(m_bus);
        stopProcess(m_windowManager);
    }

    // Listed as "kalmorix" while it plays, with its state, its one track and
    // what it can do.
    void listedWithItsStateAndTrack()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForPlayer());
        QCOMPARE(kalmorix({QStringLiteral("status")}), QStringLiteral("Playing"));
        QCOMPARE(kalmorix({QStringLiteral("loop")}), QStringLiteral("Track"));
        QCOMPARE(kalmorix({QStringLiteral("volume")}), QStringLiteral("1.000000"));
        // The music is the 4 s fixture; the title and artist are the show's
        // own; a build that is not installed has no icon to show.
        QCOMPARE(kalmorix({QStringLiteral("metadata"), QStringLiteral("--format"),
                           QStringLiteral("{{mpris:trackid}}|{{mpris:length}}|{{xesam:title}}|{{xesam:artist}}|"
                                          "{{mpris:artUrl}}")}),
                 QStringLiteral("'/org/kalmorix/track/1'|4000000|KALMORIX|KALMORIX|"));

        struct Expected
        {
            const QString& interface;
            const char* name;
            QVariant value;
        };
        const Expected expected[] = {
            {kRoot, "Identity", QStringLiteral("KALMORIX")},
            {kRoot, "DesktopEntry", QStringLiteral("kalmorix")},
            {kRoot, "CanQuit", true},
            {kRoot, "CanRaise", true},
            {kRoot, "CanSetFullscreen", true},
            {kRoot, "Fullscreen", false},
            {kRoot, "HasTrackList", false},
            {kRoot, "SupportedUriSchemes", QStringList()},
            {kRoot, "SupportedMimeTypes", QStringList()},
            {kPlayer, "Rate", 1.0},
            {kPlayer, "MinimumRate", 1.0},
            {kPlayer, "MaximumRate", 1.0},
            {kPlayer, "CanGoNext", false},
            {kPlayer, "CanGoPrevious", false},
            {kPlayer, "CanPlay", true},
            {kPlayer, "CanPause", true},
            {kPlayer, "CanSeek", true},
            {kPlayer, "CanControl", true},
        };
        for (const Expected& row : expected) {
            const QVariant value = property(row.interface, QLatin1String(row.name));
            QVERIFY2(value == row.value, qPrintable(QStringLiteral("%1.%2 is %3").arg(row.interface,
                                                                                       QLatin1String(row.name),
                                                                                       value.toString())));
        }
        m_x.key(m_window, "Escape", false);
        VERIFY_NO_FAULT(waitForZero(*m_program));
    }

    // Pause holds the clock, as Space does (and Space is the same pause);
    // play goes on from there.
    void pauseHoldsTheClockAndPlayGoesOn()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForPlayer());
        QCOMPARE(kalmorix({QStringLiteral("pause")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("status")}), QStringLiteral("Paused"));
        // The sound stops after what the output had queued (a buffer or two,
        // heard on while this asks); from then on the clock stands.
        QString held;
        QTRY_VERIFY_WITH_TIMEOUT(
            ([&] {
                const QString before = kalmorix({QStringLiteral("position")});
                QTest::qWait(200);
                held = kalmorix({QStringLiteral("position")});
                return held == before;
            }()),
            30000);
        QTest::qWait(500);
        QCOMPARE(kalmorix({QStringLiteral("position")}), held);

        QCOMPARE(kalmorix({QStringLiteral("play")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("status")}), QStringLiteral("Playing"));
        QTRY_VERIFY_WITH_TIMEOUT(kalmorix({QStringLiteral("position")}) != held, 30000);

        QCOMPARE(kalmorix({QStringLiteral("play-pause")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("status")}), QStringLiteral("Paused"));
        m_x.key(m_window, "space", false);
        QTRY_COMPARE_WITH_TIMEOUT(kalmorix({QStringLiteral("status")}), QStringLiteral("Playing"), 30000);
        m_x.key(m_window, "space", false);
        QTRY_COMPARE_WITH_TIMEOUT(kalmorix({QStringLiteral("status")}), QStringLiteral("Paused"), 30000);
        QCOMPARE(kalmorix({QStringLiteral("play-pause")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("status")}), QStringLiteral("Playing"));
        m_x.key(m_window, "Escape", false);
        VERIFY_NO_FAULT(waitForZero(*m_program));
    }

    // Jumps land exactly where asked, clamped to the music, and say Seeked,
    // the keys' jumps too; a place past the music or another track's is
    // ignored. Looping off, the music ends: "Stopped", then status 0.
    void jumpsLandAndTheEndStops()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForPlayer());
        // Paused, the clock reads exactly where a jump landed, and the show
        // does not start over by itself.
        QCOMPARE(kalmorix({QStringLiteral("pause")}), QString());
        hearEverythingSoFar();
        m_ear.clear();

        QCOMPARE(kalmorix({QStringLiteral("position"), QStringLiteral("2")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("position")}), QStringLiteral("2.000000"));
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.m_seeked.contains(2000000), 30000);
        QCOMPARE(kalmorix({QStringLiteral("position"), QStringLiteral("1+")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("position")}), QStringLiteral("3.000000"));
        QCOMPARE(kalmorix({QStringLiteral("position"), QStringLiteral("2-")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("position")}), QStringLiteral("1.000000"));
        // Past the end of the music, and another track: nothing moves.
        QCOMPARE(kalmorix({QStringLiteral("position"), QStringLiteral("9")}), QString());
        const QDBusMessage other
            = call(kPlayer, QStringLiteral("SetPosition"),
                   {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/kalmorix/track/2"))), qlonglong(2000000)});
        QCOMPARE(other.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(kalmorix({QStringLiteral("position")}), QStringLiteral("1.000000"));
        hearEverythingSoFar();
        QCOMPARE(m_ear.m_seeked, (QList<qlonglong>{2000000, 3000000, 1000000}));

        // The keys: 5 s back from 1 s is the start, 5 s on is the end.
        m_x.key(m_window, "Left", false);
        QTRY_COMPARE_WITH_TIMEOUT(m_ear.m_seeked.size(), 4, 30000);
        QCOMPARE(m_ear.m_seeked.last(), qlonglong(0));
        m_x.key(m_window, "Right", false);
        QTRY_COMPARE_WITH_TIMEOUT(m_ear.m_seeked.size(), 5, 30000);
        QCOMPARE(m_ear.m_seeked.last(), qlonglong(4000000));
        // Seek far past the end lands at the end.
        QCOMPARE(call(kPlayer, QStringLiteral("Seek"), {qlonglong(60000000)}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(kalmorix({QStringLiteral("position")}), QStringLiteral("4.000000"));

        QCOMPARE(kalmorix({QStringLiteral("position"), QStringLiteral("3")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("loop"), QStringLiteral("None")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("loop")}), QStringLiteral("None"));
        QCOMPARE(kalmorix({QStringLiteral("play")}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.heard(kPlayer, QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")),
                                 30000);
        VERIFY_NO_FAULT(waitForZero(*m_program));
        QVERIFY(m_ear.heard(kPlayer, QStringLiteral("LoopStatus"), QStringLiteral("None")));
    }

    // Looping turned on from outside: the end of the music starts the show
    // over (a jump to 0, said by Seeked) instead of ending it.
    void loopTrackStartsOver()
    {
        // The show's own music, two minutes long: it cannot end before the
        // loop is on.
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--data"), sourceDir() + QStringLiteral("/data")});
        VERIFY_NO_FAULT(waitForPlayer());
        QCOMPARE(kalmorix({QStringLiteral("loop")}), QStringLiteral("None"));
        QCOMPARE(kalmorix({QStringLiteral("loop"), QStringLiteral("Track")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("loop")}), QStringLiteral("Track"));
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.heard(kPlayer, QStringLiteral("LoopStatus"), QStringLiteral("Track")), 30000);

        const qlonglong length
            = kalmorix({QStringLiteral("metadata"), QStringLiteral("mpris:length")}).toLongLong();
        QVERIFY2(length > 60000000, qPrintable(QString::number(length)));
        // A second before the end, and on.
        QCOMPARE(kalmorix({QStringLiteral("position"), QString::number(double(length - 1000000) / 1e6, 'f', 6)}),
                 QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.m_seeked.contains(0), 30000);
        QCOMPARE(m_program->state(), QProcess::Running);
        QCOMPARE(kalmorix({QStringLiteral("status")}), QStringLiteral("Playing"));
        m_x.key(m_window, "Escape", false);
        VERIFY_NO_FAULT(waitForZero(*m_program));
    }

    // What playerctl does not show: PropertiesChanged for the keys' pause,
    // the volume and full screen; Raise and Fullscreen on the window;
    // OpenUri refused.
    void signalsEveryChangeAndMovesTheWindow()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForPlayer());
        m_x.key(m_window, "space", false);
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.heard(kPlayer, QStringLiteral("PlaybackStatus"), QStringLiteral("Paused")),
                                 30000);
        m_x.key(m_window, "space", false);
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.heard(kPlayer, QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")),
                                 30000);

        QCOMPARE(setProperty(kPlayer, QStringLiteral("Volume"), 0.25).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(property(kPlayer, QStringLiteral("Volume")), QVariant(0.25));
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.heard(kPlayer, QStringLiteral("Volume"), 0.25), 30000);
        QCOMPARE(kalmorix({QStringLiteral("volume")}), QStringLiteral("0.250000"));
        // Out of range: clamped.
        QCOMPARE(kalmorix({QStringLiteral("volume"), QStringLiteral("1.5")}), QString());
        QCOMPARE(property(kPlayer, QStringLiteral("Volume")), QVariant(1.0));
        QCOMPARE(setProperty(kPlayer, QStringLiteral("Volume"), -0.5).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(property(kPlayer, QStringLiteral("Volume")), QVariant(0.0));

        // Alt+Return, and the property: each the same full screen.
        m_x.key(m_window, "Return", true);
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.heard(kRoot, QStringLiteral("Fullscreen"), true), 30000);
        QCOMPARE(property(kRoot, QStringLiteral("Fullscreen")), QVariant(true));
        QVERIFY(fullScreenSettlesAt(true));
        QCOMPARE(setProperty(kRoot, QStringLiteral("Fullscreen"), false).type(), QDBusMessage::ReplyMessage);
        QVERIFY(fullScreenSettlesAt(false));
        QTRY_COMPARE_WITH_TIMEOUT(m_x.size(m_window), QSize(800, 600), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.heard(kRoot, QStringLiteral("Fullscreen"), false), 30000);
        QCOMPARE(setProperty(kRoot, QStringLiteral("Fullscreen"), true).type(), QDBusMessage::ReplyMessage);
        QVERIFY(fullScreenSettlesAt(true));

        // Minimized by the window manager, brought back by Raise.
        m_x.iconify(m_window);
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.isViewable(m_window), 30000);
        QCOMPARE(call(kRoot, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(m_x.isViewable(m_window), 30000);
        QVERIFY(fullScreenSettlesAt(true));

        const QDBusMessage open = call(kPlayer, QStringLiteral("OpenUri"), {QStringLiteral("file:///tmp/a.mp3")});
        QCOMPARE(open.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(open.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
        m_x.key(m_window, "Escape", false);
        VERIFY_NO_FAULT(waitForZero(*m_program));
    }

    // Stop holds the show at its first moment, silent, and the program
    // stays; Play starts it from the beginning. Quit ends it as Escape does:
    // status 0, and the caller has its answer.
    void stopStaysAndQuitEnds()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForPlayer());
        QCOMPARE(kalmorix({QStringLiteral("position"), QStringLiteral("2")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("stop")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("status")}), QStringLiteral("Stopped"));
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.heard(kPlayer, QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")),
                                 30000);
        QCOMPARE(kalmorix({QStringLiteral("position")}), QStringLiteral("0.000000"));
        // Longer than the 4 s music: a stopped show neither plays on nor ends.
        QTest::qWait(5000);
        QCOMPARE(m_program->state(), QProcess::Running);
        QCOMPARE(kalmorix({QStringLiteral("position")}), QStringLiteral("0.000000"));
        // A pause or a jump does not leave the stop.
        QCOMPARE(kalmorix({QStringLiteral("pause")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("position"), QStringLiteral("1")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("status")}), QStringLiteral("Stopped"));
        QCOMPARE(kalmorix({QStringLiteral("position")}), QStringLiteral("0.000000"));

        QCOMPARE(kalmorix({QStringLiteral("play")}), QString());
        QCOMPARE(kalmorix({QStringLiteral("status")}), QStringLiteral("Playing"));
        QTRY_VERIFY_WITH_TIMEOUT(kalmorix({QStringLiteral("position")}).toDouble() > 0.2, 30000);
        QCOMPARE(call(kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
        VERIFY_NO_FAULT(waitForZero(*m_program));
    }

    // In the 2 s after the music ("Stopped") a move back, Play, PlayPause
    // or the loop turned on keeps the program: the show plays on from there.
    void theTailGivesWayToTheRemote_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Seek -30 s") << QStringLiteral("seek");
        QTest::newRow("Play") << QStringLiteral("play");
        QTest::newRow("PlayPause") << QStringLiteral("play-pause");
        QTest::newRow("LoopStatus Track") << QStringLiteral("loop");
    }

    void theTailGivesWayToTheRemote()
    {
        QFETCH(QString, way);
        startProgram({QStringLiteral("--windowed")});
        VERIFY_NO_FAULT(waitForPlayer());
        QCOMPARE(kalmorix({QStringLiteral("position"), QStringLiteral("3.5")}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.heard(kPlayer, QStringLiteral("PlaybackStatus"), QStringLiteral("Stopped")),
                                 30000);
        m_ear.clear();
        if (way == QLatin1String("seek"))
            QCOMPARE(call(kPlayer, QStringLiteral("Seek"), {qlonglong(-30000000)}).type(), QDBusMessage::ReplyMessage);
        else if (way == QLatin1String("loop"))
            QCOMPARE(kalmorix({QStringLiteral("loop"), QStringLiteral("Track")}), QString());
        else
            QCOMPARE(kalmorix({way}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_ear.heard(kPlayer, QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")),
                                 30000);
        // From the show's first moment on (Seeked says where the clock reads
        // just after the jump: the sound may already have moved it a few
        // milliseconds), and on past the 2 s the tail had.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m_ear.m_seeked.cbegin(), m_ear.m_seeked.cend(),
                                             [](qlonglong at) { return at >= 0 && at < 500000; }),
                                 30000);
        QTest::qWait(3000);
        QCOMPARE(m_program->state(), QProcess::Running);
        QCOMPARE(kalmorix({QStringLiteral("status")}), QStringLiteral("Playing"));
        const double at = kalmorix({QStringLiteral("position")}).toDouble();
        QVERIFY2(at > 1.0 && at < 4.0, qPrintable(QString::number(at)));
        m_x.key(m_window, "Escape", false);
        VERIFY_NO_FAULT(waitForZero(*m_program));
    }

    // A Set of the wrong type, or of a value the property does not take, is
    // InvalidArgs and changes nothing; a read-only property says so.
    void wrongTypesAreRefused_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
        QTest::newRow("Fullscreen 'yes'") << kRoot << "Fullscreen" << QVariant(QStringLiteral("yes")) << invalid;
        QTest::newRow("Fullscreen int32 1") << kRoot << "Fullscreen" << QVariant(int(1)) << invalid;
        QTest::newRow("LoopStatus int32 42") << kPlayer << "LoopStatus" << QVariant(int(42)) << invalid;
        QTest::newRow("LoopStatus 'Sometimes'") << kPlayer << "LoopStatus" << QVariant(QStringLiteral("Sometimes"))
                                                << invalid;
        QTest::newRow("Volume 'loud'") << kPlayer << "Volume" << QVariant(QStringLiteral("loud")) << invalid;
        QTest::newRow("Volume int32 0") << kPlayer << "Volume" << QVariant(int(0)) << invalid;
        QTest::newRow("Rate 'slow'") << kPlayer << "Rate" << QVariant(QStringLiteral("slow")) << invalid;
        QTest::newRow("Position") << kPlayer << "Position" << QVariant(qlonglong(0))
                                  << QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
        QTest::newRow("no such property") << kPlayer << "Shuffle" << QVariant(true)
                                          << QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
    }

    void wrongTypesAreRefused()
    {
        QFETCH(QString, interface);
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        if (!m_program || m_program->state() != QProcess::Running) {
            startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")});
            VERIFY_NO_FAULT(waitForPlayer());
        }
        const auto state = [this] {
            return QVariantList{property(kRoot, QStringLiteral("Fullscreen")),
                                property(kPlayer, QStringLiteral("LoopStatus")),
                                property(kPlayer, QStringLiteral("Volume")),
                                property(kPlayer, QStringLiteral("PlaybackStatus"))};
        };
        const QVariantList before = state();
        QCOMPARE(before.at(0), QVariant(false));
        const QDBusMessage reply = setProperty(interface, name, value);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), error);
        // The window manager would need a moment to make a window full screen.
        QTest::qWait(200);
        QCOMPARE(state(), before);
        QVERIFY(!m_x.asksForFullScreen(m_window));
        // A call with arguments of the wrong type is refused the same way.
        const QDBusMessage seek = call(kPlayer, QStringLiteral("Seek"), {QStringLiteral("30")});
        QCOMPARE(seek.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    }

    // What the object says of itself is the interface: every member with
    // its type, each once.
    void introspectionIsTheInterface()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForPlayer());
        const QDBusMessage reply = bus().call(
            QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                           QStringLiteral("Introspect")),
            QDBus::Block, 30000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QStringList members;
        QXmlStreamReader xml(reply.arguments().constFirst().toString());
        QString interface;
        QString member;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == QLatin1String("interface")) {
                interface = a.value(QLatin1String("name")).toString();
            } else if (xml.name() == QLatin1String("method") || xml.name() == QLatin1String("signal")) {
                member = xml.name().toString() + QLatin1Char(' ') + a.value(QLatin1String("name")).toString();
                if (interface.startsWith(QLatin1String("org.mpris.")))
                    members << interface + QLatin1Char(' ') + member;
            } else if (xml.name() == QLatin1String("arg") && interface.startsWith(QLatin1String("org.mpris."))) {
                members.last() += QLatin1Char(' ') + a.value(QLatin1String("type")).toString();
            } else if (xml.name() == QLatin1String("property") && interface.startsWith(QLatin1String("org.mpris."))) {
                members << QStringLiteral("%1 property %2 %3 %4")
                               .arg(interface, a.value(QLatin1String("name")), a.value(QLatin1String("type")),
                                    a.value(QLatin1String("access")));
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // org.mpris.MediaPlayer2 and its Player, version 2.2 (Shuffle is
        // optional and not offered: there is one track).
        const QString r = kRoot + QLatin1Char(' ');
        const QString p = kPlayer + QLatin1Char(' ');
        QStringList expected = {
            r + "method Raise", r + "method Quit",
            r + "property CanQuit b read", r + "property Fullscreen b readwrite",
            r + "property CanSetFullscreen b read", r + "property CanRaise b read",
            r + "property HasTrackList b read", r + "property Identity s read",
            r + "property DesktopEntry s read", r + "property SupportedUriSchemes as read",
            r + "property SupportedMimeTypes as read",
            p + "method Next", p + "method Previous", p + "method Pause", p + "method PlayPause",
            p + "method Stop", p + "method Play", p + "method Seek x", p + "method SetPosition o x",
            p + "method OpenUri s", p + "signal Seeked x",
            p + "property PlaybackStatus s read", p + "property LoopStatus s readwrite",
            p + "property Rate d readwrite", p + "property Metadata a{sv} read",
            p + "property Volume d readwrite", p + "property Position x read",
            p + "property MinimumRate d read", p + "property MaximumRate d read",
            p + "property CanGoNext b read", p + "property CanGoPrevious b read",
            p + "property CanPlay b read", p + "property CanPause b read",
            p + "property CanSeek b read", p + "property CanControl b read",
        };
        members.sort();
        expected.sort();
        QCOMPARE(members, expected);
        QCOMPARE(call(kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
        VERIFY_NO_FAULT(waitForZero(*m_program));
    }

    // Calls that come while the program leaves are answered, or find no
    // name: never a name whose object is gone.
    void callsWhileLeavingFindNoHalfGoneShow()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForPlayer());
        QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
        get << kPlayer << QStringLiteral("Position");
        QList<QDBusPendingCall> calls;
        for (int i = 0; i < 100; ++i)
            calls << bus().asyncCall(get, 30000);
        calls << bus().asyncCall(QDBusMessage::createMethodCall(kService, kPath, kRoot, QStringLiteral("Quit")), 30000);
        for (int i = 0; i < 300 && m_program->state() == QProcess::Running; ++i) {
            calls << bus().asyncCall(get, 30000);
            QTest::qWait(1);
        }
        VERIFY_NO_FAULT(waitForZero(*m_program));
        QStringList errors;
        for (QDBusPendingCall& pending : calls) {
            pending.waitForFinished();
            if (pending.isError())
                errors << pending.error().name();
        }
        errors.removeDuplicates();
        QVERIFY2(!errors.contains(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject")),
                 qPrintable(errors.join(QLatin1Char(' '))));
    }

    // A second show takes the instance name MPRIS gives a second player; each
    // is driven on its own.
    void aSecondShowTakesAnInstanceName()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForPlayer());
        m_second = launch({QStringLiteral("--windowed"), QStringLiteral("--loop")});
        QVERIFY(m_second->waitForStarted());
        const QString instance = QStringLiteral("kalmorix.instance%1").arg(m_second->processId());
        const auto listed = [this] {
            QStringList names = playerctl({QStringLiteral("-l")}).split(QLatin1Char('\n'));
            names.sort();
            return names;
        };
        QTRY_COMPARE_WITH_TIMEOUT(listed(), (QStringList{QStringLiteral("kalmorix"), instance}), 60000);
        QCOMPARE(playerctl({QStringLiteral("-p"), instance, QStringLiteral("pause")}), QString());
        const QString instanceService = QStringLiteral("org.mpris.MediaPlayer2.") + instance;
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus"), instanceService),
                 QVariant(QStringLiteral("Paused")));
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Playing")));
        QCOMPARE(playerctl({QStringLiteral("-p"), instance, QStringLiteral("stop")}), QString());
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus"), instanceService),
                 QVariant(QStringLiteral("Stopped")));
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Playing")));
        QDBusMessage quit = QDBusMessage::createMethodCall(instanceService, kPath, kRoot, QStringLiteral("Quit"));
        QCOMPARE(bus().call(quit, QDBus::Block, 30000).type(), QDBusMessage::ReplyMessage);
        VERIFY_NO_FAULT(waitForZero(*m_second));
        QCOMPARE(call(kRoot, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
        VERIFY_NO_FAULT(waitForZero(*m_program));
    }

    // --sync 0 --loop: two copies started apart are at the same moment of
    // the show, which the clock moves: no pause, no seek.
    void syncedCopiesAreInStep()
    {
        const QStringList arguments{QStringLiteral("--windowed"), QStringLiteral("--loop"), QStringLiteral("--sync"),
                                    QStringLiteral("0")};
        startProgram(arguments);
        VERIFY_NO_FAULT(waitForPlayer());
        QTest::qWait(1500);
        m_second = launch(arguments);
        QVERIFY(m_second->waitForStarted());
        const QString instanceService
            = QStringLiteral("org.mpris.MediaPlayer2.kalmorix.instance%1").arg(m_second->processId());
        QTRY_COMPARE_WITH_TIMEOUT(property(kPlayer, QStringLiteral("PlaybackStatus"), instanceService),
                                  QVariant(QStringLiteral("Playing")), 60000);
        QCOMPARE(property(kPlayer, QStringLiteral("CanPause"), instanceService), QVariant(false));
        QCOMPARE(property(kPlayer, QStringLiteral("CanSeek")), QVariant(false));
        const QVariant metadata = property(kPlayer, QStringLiteral("Metadata"));
        const QVariantMap track = metadata.canConvert<QDBusArgument>()
            ? qdbus_cast<QVariantMap>(metadata.value<QDBusArgument>())
            : metadata.toMap();
        const double length = double(track.value(QStringLiteral("mpris:length")).toLongLong()) * 1e-6;
        QVERIFY2(length > 3.0, qPrintable(QString::number(length)));
        // The second copy's position read between two of the first's: on the
        // circle of a pass, within the two readings and a generous bound for
        // the start-up and the follower's 50 ms.
        const auto at = [this](const QString& service) {
            return double(property(kPlayer, QStringLiteral("Position"), service).toLongLong()) * 1e-6;
        };
        const auto apart = [length](double a, double b) {
            const double d = std::fmod(std::fabs(a - b), length);
            return std::min(d, length - d);
        };
        // Given a moment to settle after its start.
        QTest::qWait(1000);
        QString readings;
        const auto inStep = [&] {
            int count = 0;
            for (int i = 0; i < 5; ++i) {
                const double before = at(kService);
                const double second = at(instanceService);
                const double after = at(kService);
                readings += QStringLiteral("%1 %2 %3; ").arg(before).arg(second).arg(after);
                if (apart(before, after) < 0.5 && apart(second, before) <= apart(after, before) + 0.2
                    && apart(second, after) <= apart(after, before) + 0.2)
                    ++count;
                QTest::qWait(300);
            }
            return count;
        };
        QVERIFY2(inStep() >= 4, qPrintable(readings));

        // The remote's pause, seek and loop do nothing: the show plays on
        // round the clock, in step.
        QCOMPARE(call(kPlayer, QStringLiteral("Pause")).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(call(kPlayer, QStringLiteral("Seek"), {qlonglong(1500000)}).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(setProperty(kPlayer, QStringLiteral("LoopStatus"), QStringLiteral("None")).type(),
                 QDBusMessage::ReplyMessage);
        QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Playing")));
        QCOMPARE(property(kPlayer, QStringLiteral("LoopStatus")), QVariant(QStringLiteral("Track")));
        readings.clear();
        QVERIFY2(inStep() >= 4, qPrintable(readings));
    }

    // --sync without --loop: a show whose end has passed ends at once with
    // status 0 and its one line; one that starts in a few seconds waits,
    // held on its first moment, then plays from its start.
    void syncedShowOverOrToCome()
    {
        m_program = launch({QStringLiteral("--windowed"), QStringLiteral("--sync"), QStringLiteral("1000")}, false);
        VERIFY_NO_FAULT(waitForZero(*m_program));
        const QString over = QString::fromUtf8(m_program->readAllStandardError());
        QCOMPARE(over, QStringLiteral("kalmorix: --sync: the show ended at 1970-01-01T00:16:44Z; nothing to play\n"));

        const qint64 epoch = QDateTime::currentSecsSinceEpoch() + 4;
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--sync"), QString::number(epoch)});
        VERIFY_NO_FAULT(waitForPlayer());
        const QString waiting = QString::fromUtf8(m_program->readAllStandardError());
        QVERIFY2(waiting.contains(QStringLiteral("kalmorix: --sync: the show starts at %1, in ")
                                      .arg(QDateTime::fromSecsSinceEpoch(epoch).toUTC().toString(
                                          QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")))),
                 qPrintable(waiting));
        if (QDateTime::currentMSecsSinceEpoch() < epoch * 1000 - 500) {
            QCOMPARE(property(kPlayer, QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Paused")));
            QCOMPARE(property(kPlayer, QStringLiteral("Position")), QVariant(qlonglong(0)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(property(kPlayer, QStringLiteral("PlaybackStatus")),
                                  QVariant(QStringLiteral("Playing")), 30000);
        QVERIFY(QDateTime::currentMSecsSinceEpoch() >= epoch * 1000);
        // Then it plays to its end and ends by itself.
        VERIFY_NO_FAULT(waitForZero(*m_program));
    }

    // Export draws no window: nothing comes on the bus. The same ear then
    // hears the show that plays in a window take its name.
    void exportTakesNoName_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--frame") << QStringList{QStringLiteral("--frame"), QStringLiteral("1"),
                                                 QStringLiteral("frame.png")};
        QTest::newRow("--render") << QStringList{QStringLiteral("--render"), QStringLiteral("clip.mkv"),
                                                  QStringLiteral("--size"), QStringLiteral("160x120"),
                                                  QStringLiteral("--fps"), QStringLiteral("4"),
                                                  QStringLiteral("--from"), QStringLiteral("1"),
                                                  QStringLiteral("--to"), QStringLiteral("2")};
    }

    void exportTakesNoName()
    {
        QFETCH(QStringList, arguments);
        startProgram(arguments);
        QVERIFY(m_program->waitForStarted());
        VERIFY_NO_FAULT(waitForZero(*m_program));
        hearEverythingSoFar();
        QCOMPARE(m_ear.m_mprisNames, QStringList());

        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")});
        VERIFY_NO_FAULT(waitForPlayer());
        hearEverythingSoFar();
        QCOMPARE(m_ear.m_mprisNames, QStringList{kService});
        m_x.key(m_window, "Escape", false);
        VERIFY_NO_FAULT(waitForZero(*m_program));
    }

    // No session bus: the show plays and ends as ever, and says nothing.
    void noBusSaysNothing()
    {
        startProgram({QStringLiteral("--windowed"), QStringLiteral("--loop")}, false);
        QVERIFY(m_program->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT((m_window = m_x.find(m_program->processId(), "KALMORIX")) != 0, 60000);
        m_x.key(m_window, "Escape", false);
        VERIFY_NO_FAULT(waitForZero(*m_program));
        QCOMPARE(m_program->readAllStandardError(), QByteArray());
        hearEverythingSoFar();
        QCOMPARE(m_ear.m_mprisNames, QStringList());
    }
};

int main(int argc, char** argv)
{
    // It runs a window manager and minimizes windows: on an X server of its own.
    if (!onPrivateDisplay(argc, argv, "1280x1024x24"))
        return 1;
    QCoreApplication app(argc, argv);
    MprisProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MprisProgramTest.moc"
