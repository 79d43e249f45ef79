// The show on Qt's Wayland platform, under weston's headless backend started
// for this test on its own socket in a private runtime folder: the program
// plays a short piece of music and ends by itself, and a frame drawn on
// Wayland's EGL context matches the show test's reference frame. The idle
// inhibition while the music plays, under cage's headless backend, since
// weston offers none.
#include "show/ShowFiles.h"
#include "support/ToolEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The user and group nobody, for a compositor that will not run as root.
constexpr unsigned kNobody = 65534;

QString sourceDir()
{
    return qEnvironmentVariable("KALMORIX_SOURCE_DIR");
}

// Largest channel difference per pixel: mean below 1 and at most 0.1 % of
// pixels off by more than 24, as in the show test.
QString frameDifference(const QImage& frame, const QImage& expected)
{
    if (frame.size() != expected.size())
        return QStringLiteral("size %1x%2").arg(frame.width()).arg(frame.height());
    qint64 sum = 0;
    qint64 big = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb a = frame.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            const int d = qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
            sum += d;
            big += d > 24;
        }
    }
    const double mean = double(sum) / (frame.width() * frame.height());
    if (mean < 1.0 && big <= frame.width() * frame.height() / 1000)
        return QString();
    return QStringLiteral("mean %1, %2 pixels off").arg(mean).arg(big);
}

} // namespace

class WaylandWmTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_data;
    QProcess m_weston;
    const QString m_socket = QStringLiteral("kalmorix-test-%1").arg(QCoreApplication::applicationPid());

    QProcessEnvironment waylandEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid() && m_data.isValid());
        QVERIFY(QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                            | QFileDevice::ExeOwner));
        const QDir source(sourceDir() + QStringLiteral("/data"));
        for (const QString& image : source.entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg")}))
            QVERIFY(QFile::copy(source.filePath(image), m_data.filePath(image)));
        QVERIFY(QFile::copy(sourceDir() + QStringLiteral("/tests/sound/fixtures/sine-1k-44100-stereo.mp3"),
                            m_data.filePath(QLatin1String(ShowFiles::kMusic))));

        // Pixman renders the output on the CPU; clients draw with Mesa's
        // software EGL, which hands its frames over in shared memory.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // Not a sanitizer build's runtime, which the tests may have preloaded.
        env.remove(QStringLiteral("LD_PRELOAD"));
        m_weston.setProcessEnvironment(env);
        m_weston.setProcessChannelMode(QProcess::MergedChannels);
        m_weston.start(QStringLiteral("weston"),
                       {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                        QStringLiteral("--no-config"),
                        QStringLiteral("--idle-time=0"), QStringLiteral("--width=1024"),
                        QStringLiteral("--height=768"), QStringLiteral("--socket=") + m_socket});
        QVERIFY2(m_weston.waitForStarted(), "weston did not start");
        const QString socket = m_runtime.filePath(m_socket);
        const QDeadlineTimer deadline(20000);
        while (!QFileInfo::exists(socket) && !deadline.hasExpired() && m_weston.state() == QProcess::Running)
            QTest::qWait(50);
        QVERIFY2(QFileInfo::exists(socket), m_weston.readAll());
    }

    void cleanupTestCase()
    {
        if (m_weston.state() != QProcess::NotRunning) {
            m_weston.terminate();
            if (!m_weston.waitForFinished(5000)) {
                m_weston.kill();
                m_weston.waitForFinished(5000);
            }
        }
    }

    // Forced onto Wayland, and with only Wayland reachable (no DISPLAY, no
    // platform named), where the program picks it by itself.
    void showEndsByItself_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::newRow("QT_QPA_PLATFORM=wayland") << true;
        QTest::newRow("only Wayland reachable") << false;
    }

    void showEndsByItself()
    {
        QFETCH(bool, forced);
        QProcessEnvironment env = waylandEnvironment();
        if (!forced)
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(m_runtime.path());
        program.start(QStringLiteral(KALMORIX_PROGRAM), {QStringLiteral("--data"), m_data.path()});
        const bool ended = program.waitForFinished(40000);
        const QByteArray errors = program.readAllStandardError();
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        QVERIFY2(ended, "still running; stderr: " + errors);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(errors, QByteArray());
    }

    // A compositor that does not offer idle inhibition (weston, 10 to 14) is
    // asked nothing and the show plays on as usual.
    void asksNoIdleInhibitionWhereThereIsNone()
    {
        QProcessEnvironment env = waylandEnvironment();
        env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(m_runtime.path());
        program.start(QStringLiteral(KALMORIX_PROGRAM), {QStringLiteral("--data"), m_data.path()});
        QVERIFY(program.waitForFinished(40000));
        QCOMPARE(program.exitCode(), 0);
        const QByteArray log = program.readAllStandardError();
        QVERIFY2(!log.contains("\"zwp_idle_inhibit_manager_v1\""), "this weston offers idle inhibition now");
        QVERIFY2(!log.contains("zwp_idle_inhibit"), "asked a compositor without the protocol");
    }

    // While the music plays the compositor is asked not to go idle: an idle
    // inhibitor on the window's surface, made at the start and destroyed when
    // the music ends (2 s before the window goes), as libwayland's protocol
    // log shows. Under cage, Debian's wlroots kiosk compositor, headless:
    // weston offers no idle inhibition. wlroots compositors refuse to run as
    // root, so as root it runs as nobody, with the program and its data
    // copied where nobody may read them.
    void keepsTheCompositorAwakeWhilePlaying()
    {
        const QString cage = QStandardPaths::findExecutable(QStringLiteral("cage"));
        QVERIFY2(!cage.isEmpty(), "cage is needed (scripts/install-deps installs it)");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("runtime")));
        QVERIFY(QFile::copy(QStringLiteral(KALMORIX_PROGRAM), dir.filePath(QStringLiteral("kalmorix"))));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")));
        // Music of 4 s: a loaded machine can take a second or two to the first
        // frame while the music already plays, and the frames after its end
        // must come from a running frame loop, not from a window still starting.
        const QString music = QLatin1String(ShowFiles::kMusic);
        for (const QString& file : QDir(m_data.path()).entryList(QDir::Files)) {
            if (file != music)
                QVERIFY(QFile::copy(QDir(m_data.path()).filePath(file), dir.filePath(QStringLiteral("data/") + file)));
        }
        QVERIFY(QFile::copy(sourceDir() + QStringLiteral("/tests/sound/fixtures/steps-4s-44100-stereo.mp3"),
                            dir.filePath(QStringLiteral("data/") + music)));
        const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        const auto enterable = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(dir.path(), readable | enterable | QFileDevice::WriteOwner));
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("data")),
                                      readable | enterable | QFileDevice::WriteOwner));
        QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("kalmorix")), readable | enterable));
        QStringList command;
        if (::geteuid() == 0) {
            QVERIFY(::chown(runtime.toLocal8Bit().constData(), kNobody, kNobody) == 0);
            command << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(kNobody)
                    << QStringLiteral("--regid=%1").arg(kNobody) << QStringLiteral("--clear-groups");
        }
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner));
        // The sanitizer runtime a test build preloads is for the program only,
        // with its leak suppressions copied where the program's user may read them.
        QString leakOptions = qEnvironmentVariable("LSAN_OPTIONS");
        static const QRegularExpression suppressions(QStringLiteral("suppressions=([^:]+)"));
        const QRegularExpressionMatch file = suppressions.match(leakOptions);
        if (file.hasMatch()) {
            const QString copy = dir.filePath(QStringLiteral("lsan.supp"));
            QVERIFY(QFile::copy(file.captured(1), copy));
            QVERIFY(QFile::setPermissions(copy, readable));
            leakOptions.replace(file.capturedStart(1), file.capturedLength(1), copy);
        }
        command << cage << QStringLiteral("--") << QStringLiteral("env")
                << QStringLiteral("LD_PRELOAD=") + qEnvironmentVariable("LD_PRELOAD")
                << QStringLiteral("LSAN_OPTIONS=") + leakOptions
                << QStringLiteral("QT_QPA_PLATFORM=wayland") << QStringLiteral("SDL_AUDIODRIVER=dummy")
                << QStringLiteral("WAYLAND_DEBUG=client") << dir.filePath(QStringLiteral("kalmorix"))
                << QStringLiteral("--data") << dir.filePath(QStringLiteral("data"));
        QProcessEnvironment env = toolEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        QProcess compositor;
        compositor.setProcessEnvironment(env);
        compositor.setWorkingDirectory(dir.path());
        compositor.start(command.takeFirst(), command);
        const bool ended = compositor.waitForFinished(60000);
        const QString log = QString::fromUtf8(compositor.readAllStandardError());
        if (!ended) {
            compositor.kill();
            compositor.waitForFinished(5000);
        }
        QVERIFY2(ended, "still running");
        // cage ends with its client, and with its status.
        if (compositor.exitCode() != 0) {
            QStringList said;
            for (const QString& line : log.split(QLatin1Char('\n'))) {
                if (!line.startsWith(QLatin1Char('[')))
                    said << line;
            }
            QFAIL(qPrintable(QStringLiteral("cage ended with %1; besides the protocol it said:\n%2")
                                 .arg(compositor.exitCode())
                                 .arg(said.mid(qMax(0, int(said.size()) - 30)).join(QLatin1Char('\n')))));
        }
        QVERIFY2(log.contains(QStringLiteral("\"zwp_idle_inhibit_manager_v1\"")), "cage offers no idle inhibition");
        // libwayland names an object "interface@id" (1.21) or "interface#id" (1.23).
        static const QRegularExpression created(QStringLiteral(
            "-> zwp_idle_inhibit_manager_v1[@#]\\d+\\.create_inhibitor\\(new id zwp_idle_inhibitor_v1[@#](\\d+), "
            "wl_surface[@#](\\d+)\\)"));
        const QRegularExpressionMatch made = created.match(log);
        QVERIFY2(made.hasMatch(), "no idle inhibitor was made");
        const QRegularExpression destroyed(
            QStringLiteral("-> zwp_idle_inhibitor_v1[@#]%1\\.destroy\\(\\)").arg(made.captured(1)));
        const QRegularExpressionMatch gone = destroyed.match(log, made.capturedEnd());
        QVERIFY2(gone.hasMatch(), "the idle inhibitor was never destroyed");
        // The window was still drawing after that: given back at the end of
        // the music, not only when the program ended.
        const QRegularExpression commit(QStringLiteral("-> wl_surface[@#]%1\\.commit\\(\\)").arg(made.captured(2)));
        QVERIFY2(commit.match(log, gone.capturedEnd()).hasMatch(), "destroyed only with the window");
    }

    void drawsTheShowOnWayland_data()
    {
        QTest::addColumn<int>("milliseconds");
        QTest::newRow("drop") << 22000;
        QTest::newRow("slices") << 40000;
    }

    void drawsTheShowOnWayland()
    {
        QFETCH(int, milliseconds);
        const QString out = m_runtime.filePath(QStringLiteral("frame-%1.png").arg(milliseconds));
        QProcess helper;
        helper.setProcessEnvironment(waylandEnvironment());
        helper.start(QStringLiteral(KALMORIX_WAYLAND_FRAME),
                     {m_data.path(), QString::number(milliseconds), out, QStringLiteral("--quit")});
        QVERIFY(helper.waitForFinished(40000));
        const QByteArray errors = helper.readAllStandardError();
        QVERIFY2(helper.exitCode() == 0, errors);
        QCOMPARE(helper.readAllStandardOutput(), QByteArray("wayland\n"));
        const QImage frame = QImage(out).convertToFormat(QImage::Format_RGB32);
        const QImage expected =
            QImage(sourceDir() + QStringLiteral("/tests/show/reference/frame-%1.png").arg(milliseconds))
                .convertToFormat(QImage::Format_RGB32);
        QVERIFY(!expected.isNull());
        const QString difference = frameDifference(frame, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference + QStringLiteral("; frame kept in ") + out));
    }
};

QTEST_GUILESS_MAIN(WaylandWmTest)
#include "WaylandWmTest.moc"
