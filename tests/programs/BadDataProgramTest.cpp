// The built program given bad data or a bad environment: it must keep its
// window and go on with what it has, printing only the warnings the code
// gives, and end with status 0 when the music ends or the user quits.
// Program runs overlap to keep the test short, as many at once as the machine
// has cores: more only make each slower, and a sanitized build on two cores
// then outlasts any wait. Each run is waited for from its own start.
#include "show/ShowFiles.h"
#include "support/ChildProcess.h"
#include "support/GLTest.h"
#include "support/ProgramFixture.h"

#include "XShowWindow.h"
#include "show/Gorvak.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray kSetImage = "KvexTexture::setImage(): image is null.\n";
const QByteArray kMakeGLTexture = "KvexTexture::makeGLTexture(): m_image is null.\n";

// What a run prints when `failed` images cannot be read: one line per image
// while the show is built, one more per image when OpenGL is ready. Music that
// cannot be played adds its line in between, when the show opens it.
QByteArray imageWarnings(int failed, const char* musicReason = nullptr,
                         const QString& musicPath = Gorvak::musicPath(QStringLiteral("data")))
{
    QByteArray music;
    if (musicReason)
        music = "Gorvak::openMusic(): cannot play \"" + musicPath.toLocal8Bit() + "\": " + musicReason + ".\n";
    // Images are read in the background and their warnings come when the
    // show first takes them, after the constructor has opened the music.
    return music + kSetImage.repeated(failed) + kMakeGLTexture.repeated(failed);
}

QString fixture(const char* name)
{
    return sourceDir() + QStringLiteral("/tests/sound/fixtures/") + QLatin1String(name);
}

const QStringList& dataFiles()
{
    static const QStringList files = QDir(sourceDir() + QStringLiteral("/data")).entryList(QDir::Files, QDir::Name);
    return files;
}

// How long a run may take from its own start to where a check looks: far
// more than a sanitized build beside other work needs, on any machine.
constexpr int kRunMs = 180000;

// One run of the program in a working directory of its own. Its program ends
// with it, and with the test, however the test ends.
struct Run
{
    ~Run() { stop(); }

    QString name;
    QTemporaryDir dir;
    QProcess process;
    QByteArray expectedStderr;
    QStringList arguments;
    unsigned long window = 0;
    // Since start().
    QElapsedTimer started;

    QString dataPath(const QString& file) const { return dir.filePath(QStringLiteral("data/") + file); }

    // data/ with the show's own files, except those the case removes.
    bool copyData(const QStringList& leaveOut = {})
    {
        if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("data")))
            return false;
        for (const QString& file : dataFiles()) {
            if (!leaveOut.contains(file)
                && !QFile::copy(sourceDir() + QStringLiteral("/data/") + file, dataPath(file)))
                return false;
        }
        return true;
    }

    bool writeData(const QString& file, const QByteArray& bytes)
    {
        QFile::remove(dataPath(file));
        QFile out(dataPath(file));
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    }

    void start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        dieWithTest(process);
        process.start(QStringLiteral(KALMORIX_PROGRAM), arguments);
        started.start();
    }

    bool running() const { return process.state() != QProcess::NotRunning; }

    QByteArray stderrSoFar()
    {
        m_stderr += process.readAllStandardError();
        return m_stderr;
    }

    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

private:
    QByteArray m_stderr;
};

using Runs = std::vector<std::unique_ptr<Run>>;

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = char(seed >> 24);
    }
    return bytes;
}

// How many runs overlap: one per core (as the process may use them).
size_t runsAtOnce()
{
    return size_t(std::clamp(QThread::idealThreadCount(), 1, 4));
}

// Starts the runs, at most runsAtOnce() at a time, and polls each running
// one with `step` until it sets `done`; then the next one starts. `late` is
// set once a run has taken kRunMs since its own start: the step then fails
// the test saying why. Returns as soon as a step failed the test.
using Step = std::function<void(Run& run, bool late, bool& done)>;
void inTurns(Runs& runs, const Step& step)
{
    std::vector<Run*> waiting;
    for (auto& run : runs)
        waiting.push_back(run.get());
    std::reverse(waiting.begin(), waiting.end());
    std::vector<Run*> running;
    while (!waiting.empty() || !running.empty()) {
        while (running.size() < runsAtOnce() && !waiting.empty()) {
            waiting.back()->start();
            running.push_back(waiting.back());
            waiting.pop_back();
        }
        for (auto it = running.begin(); it != running.end();) {
            Run* run = *it;
            bool done = false;
            step(*run, run->started.elapsed() > kRunMs, done);
            if (QTest::currentTestFailed())
                return;
            it = done ? running.erase(it) : it + 1;
        }
        QTest::qWait(100);
    }
}

// Polls every run until `done` holds for all of them, each within kRunMs of
// its own start.
bool waitForAll(Runs& runs, const std::function<bool(Run&)>& done)
{
    for (;;) {
        bool all = true;
        bool late = false;
        for (auto& run : runs) {
            const bool finished = done(*run);
            all = finished && all;
            late = late || (!finished && run->started.elapsed() > kRunMs);
        }
        if (all)
            return true;
        if (late)
            return false;
        QTest::qWait(100);
    }
}

} // namespace

class BadDataProgramTest : public QObject
{
    Q_OBJECT

private:
    XShowWindow m_x;

    // Every run shows its window, prints exactly its expected lines, and
    // still runs with the window up a while later; then it is stopped.
    void checkKeepsRunning(Runs& runs)
    {
        // When each run was first seen with its window and all its lines.
        std::map<Run*, QElapsedTimer> ready;
        inTurns(runs, [this, &ready](Run& run, bool late, bool& done) {
            const QByteArray what = run.name.toUtf8();
            if (!run.window && run.running())
                run.window = m_x.find(run.process.processId(), "KALMORIX");
            if (!ready.count(&run)) {
                if (run.window && run.stderrSoFar().size() >= run.expectedStderr.size())
                    ready[&run].start();
                else if (!run.running() || late) {
                    QVERIFY2(run.window, what + ": no window; stderr: " + run.stderrSoFar());
                    QVERIFY2(run.running(), what + ": ended; stderr: " + run.stderrSoFar());
                    QVERIFY2(false, what + ": stderr was:\n" + run.stderrSoFar());
                }
                return;
            }
            // Time to fall over, if anything would.
            if (ready[&run].elapsed() < 1500 && run.running())
                return;
            QVERIFY2(run.running(), what + ": ended; stderr: " + run.stderrSoFar());
            QVERIFY2(m_x.find(run.process.processId(), "KALMORIX") == run.window, what + ": lost its window");
            QVERIFY2(run.stderrSoFar() == run.expectedStderr, what + ": stderr was:\n" + run.stderrSoFar());
            run.stop();
            done = true;
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_x.isOpen(), "no X display");
        QCOMPARE(dataFiles().size(), 12);
    }

    // Each data file missing in turn, all of them, no data/ at all,
    // directories and special files where files should be.
    void missingDataKeepsTheShowRunning()
    {
        Runs runs;
        auto add = [&runs](const QString& name, int failedImages, const char* musicReason = nullptr,
                           const QString& musicPath = Gorvak::musicPath(QStringLiteral("data"))) -> Run& {
            runs.push_back(std::make_unique<Run>());
            runs.back()->name = name;
            runs.back()->expectedStderr = imageWarnings(failedImages, musicReason, musicPath);
            return *runs.back();
        };
        for (const QString& file : dataFiles()) {
            // Missing music is named in one line; the show waits at time 0.
            const bool music = file.endsWith(QLatin1String(".mp3"));
            Run& run = add(QStringLiteral("missing ") + file, music ? 0 : 1, music ? "no such file" : nullptr);
            QVERIFY(run.copyData({file}));
        }
        QVERIFY(add(QStringLiteral("empty data/"), 11, "no such file").copyData(dataFiles()));
        // Without data/ the show looks for the installed data beside the
        // program, which a build tree does not have.
        const QString installed = QDir::cleanPath(QFileInfo(QStringLiteral(KALMORIX_PROGRAM)).absolutePath()
                                                  + QStringLiteral("/../share/games/kalmorix"));
        Run& noData =
            add(QStringLiteral("no data/"), 11, "no such file", installed + QLatin1Char('/') + QLatin1String(ShowFiles::kMusic));
        QVERIFY(noData.dir.isValid());
        for (const char* file : {"stjerne.png", ShowFiles::kMusic}) {
            const bool music = QByteArray(file).endsWith(".mp3");
            Run& run = add(QStringLiteral("directory at ") + QLatin1String(file), music ? 0 : 1,
                           music ? "not a regular file" : nullptr);
            QVERIFY(run.copyData({QLatin1String(file)}));
            QVERIFY(QDir(run.dir.path()).mkpath(QStringLiteral("data/") + QLatin1String(file)));
        }

        // Special files: named pipes (nothing ever writes to them) and a file
        // that opens but fails to read, whoever runs the show.
        Run& pipes = add(QStringLiteral("named pipes at bg.jpg and gorvakdritt.mp3"), 1, "not a regular file");
        QVERIFY(pipes.copyData({QStringLiteral("bg.jpg"), QLatin1String(ShowFiles::kMusic)}));
        for (const char* file : {"bg.jpg", ShowFiles::kMusic})
            QCOMPARE(mkfifo(QFile::encodeName(pipes.dataPath(QLatin1String(file))).constData(), 0600), 0);
        Run& failing = add(QStringLiteral("read error at zub.png"), 1);
        QVERIFY(failing.copyData({QStringLiteral("zub.png")}));
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), failing.dataPath(QStringLiteral("zub.png"))));

        checkKeepsRunning(runs);
    }

    void unreadableFilesKeepTheShowRunning()
    {
        if (geteuid() == 0)
            QSKIP("running as root, which reads files whatever their permissions say");
        Runs runs;
        runs.push_back(std::make_unique<Run>());
        Run& run = *runs.back();
        run.name = QStringLiteral("unreadable zub.png");
        run.expectedStderr = imageWarnings(1);
        QVERIFY(run.copyData());
        QVERIFY(QFile::setPermissions(run.dataPath(QStringLiteral("zub.png")), QFileDevice::WriteOwner));
        runs.push_back(std::make_unique<Run>());
        Run& music = *runs.back();
        music.name = QStringLiteral("unreadable gorvakdritt.mp3");
        music.expectedStderr = imageWarnings(0, "cannot be read (Permission denied)");
        QVERIFY(music.copyData());
        QVERIFY(QFile::setPermissions(music.dataPath(QLatin1String(ShowFiles::kMusic)), QFileDevice::WriteOwner));
        checkKeepsRunning(runs);
    }

    // Music that plays what it holds ends the show by itself (status 0);
    // music the sound layer refuses is named with the reason in one line and
    // leaves the show waiting at time 0.
    void badMusic()
    {
        struct Case
        {
            const char* name;
            QByteArray bytes;
            bool plays;
            const char* reason = nullptr;
        };
        auto read = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray sine = read(fixture("sine-1k-44100-stereo.mp3"));
        QVERIFY(!sine.isEmpty());
        const std::vector<Case> cases = {
            {"cut mid-frame", sine.left(sine.size() / 3 + 117), true},
            {"shorter than one audio buffer", read(fixture("very-short-300-samples.mp3")), true},
            {"8 kHz mono, MPEG 2.5", read(fixture("tone-500-8000-mono.mp3")), true},
            {"zero bytes", QByteArray(), false, "empty file"},
            {"random bytes", randomBytes(20000, 7), false, "not MPEG audio"},
            {"PNG renamed", read(sourceDir() + QStringLiteral("/data/stjerne.png")), false, "not MPEG audio"},
        };

        Runs playing;
        Runs refused;
        for (const Case& c : cases) {
            QVERIFY2(!c.bytes.isEmpty() || !c.plays, c.name);
            auto run = std::make_unique<Run>();
            run->name = QLatin1String(c.name);
            run->expectedStderr = imageWarnings(0, c.reason);
            QVERIFY(run->copyData({QLatin1String(ShowFiles::kMusic)}));
            QVERIFY(run->writeData(QLatin1String(ShowFiles::kMusic), c.bytes));
            (c.plays ? playing : refused).push_back(std::move(run));
        }

        inTurns(playing, [](Run& run, bool late, bool& done) {
            const QByteArray what = run.name.toUtf8();
            if (run.running()) {
                QVERIFY2(!late, what + ": did not end by itself; stderr: " + run.stderrSoFar());
                return;
            }
            QVERIFY2(run.process.exitStatus() == QProcess::NormalExit, what + ": crashed");
            QVERIFY2(run.process.exitCode() == 0, what);
            QVERIFY2(run.stderrSoFar().isEmpty(), what + ": stderr was:\n" + run.stderrSoFar());
            done = true;
        });
        if (QTest::currentTestFailed())
            return;
        checkKeepsRunning(refused);
    }

    // The user's ways out: Escape while the show waits out the two seconds
    // after the music, the window closed by the window manager during the
    // music, and Escape after Alt+Return pressed many times quickly.
    void userQuits()
    {
        enum Action { Escape, Close, ToggleThenEscape };
        struct Case
        {
            const char* name;
            const char* music;
            Action action;
        };
        const std::vector<Case> cases = {
            {"Escape after the music", "very-short-300-samples.mp3", Escape},
            {"window closed during the music", nullptr, Close},
            {"Alt+Return many times, then Escape", nullptr, ToggleThenEscape},
        };
        Runs runs;
        for (const Case& c : cases) {
            auto run = std::make_unique<Run>();
            run->name = QLatin1String(c.name);
            QVERIFY(run->copyData());
            if (c.music) {
                QFile::remove(run->dataPath(QLatin1String(ShowFiles::kMusic)));
                QVERIFY(QFile::copy(fixture(c.music), run->dataPath(QLatin1String(ShowFiles::kMusic))));
            }
            run->start();
            runs.push_back(std::move(run));
        }
        QVERIFY(waitForAll(runs, [this](Run& run) {
            if (!run.window && run.process.state() != QProcess::NotRunning)
                run.window = m_x.find(run.process.processId(), "KALMORIX");
            return run.window != 0 || run.process.state() == QProcess::NotRunning;
        }));
        for (size_t i = 0; i < cases.size(); ++i) {
            const unsigned long window = runs[i]->window;
            // The very short music may end, and its two seconds pass, before
            // a loaded machine shows the window: then the show ended by
            // itself, which the checks below hold to the same standard.
            if (!window) {
                QVERIFY2(cases[i].action == Escape, QByteArray(cases[i].name) + ": ended before its window came");
                continue;
            }
            switch (cases[i].action) {
            case Escape:
                m_x.key(window, "Escape", false);
                break;
            case Close:
                m_x.close(window);
                break;
            case ToggleThenEscape:
                for (int n = 0; n < 25; ++n)
                    m_x.key(window, "Return", true);
                m_x.key(window, "Escape", false);
                break;
            }
        }
        const bool ended = waitForAll(runs, [](Run& run) { return !run.running(); });
        for (auto& run : runs) {
            const QByteArray what = run->name.toUtf8();
            QVERIFY2(ended || run->process.state() == QProcess::NotRunning, what + ": still running");
            QVERIFY2(run->process.exitStatus() == QProcess::NormalExit, what + ": crashed");
            QVERIFY2(run->process.exitCode() == 0, what);
            QVERIFY2(run->stderrSoFar().isEmpty(), what + ": stderr was:\n" + run->stderrSoFar());
        }
    }

    // --loop (with --windowed): 7 ms of music, which ends before the window
    // shows, start over again and again; the program, which without --loop
    // ends 2 s after the music, is still there 3 s after its window came,
    // and Escape then ends it with status 0.
    void loopPlaysOnUntilEscape()
    {
        Run run;
        run.name = QStringLiteral("--loop");
        run.arguments = QStringList{QStringLiteral("--loop"), QStringLiteral("--windowed")};
        QVERIFY(run.copyData());
        QFile::remove(run.dataPath(QLatin1String(ShowFiles::kMusic)));
        QVERIFY(QFile::copy(fixture("very-short-300-samples.mp3"), run.dataPath(QLatin1String(ShowFiles::kMusic))));
        run.start();
        const QDeadlineTimer deadline(kRunMs);
        while (!run.window && !deadline.hasExpired() && run.process.state() != QProcess::NotRunning) {
            QTest::qWait(50);
            run.window = m_x.find(run.process.processId(), "KALMORIX");
        }
        QVERIFY2(run.window, "no window; stderr: " + run.stderrSoFar());
        QTest::qWait(3000);
        QVERIFY2(run.process.state() == QProcess::Running, "ended by itself; stderr: " + run.stderrSoFar());
        QCOMPARE(m_x.find(run.process.processId(), "KALMORIX"), run.window);
        m_x.key(run.window, "Escape", false);
        const bool ended = run.process.waitForFinished(kRunMs);
        if (!ended)
            run.stop();
        QVERIFY2(ended, "Escape did not end it");
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);
        QVERIFY2(run.stderrSoFar().isEmpty(), "stderr was:\n" + run.stderrSoFar());
    }

    // Escape in the two seconds the show waits after the music ends the
    // show at once, not when the wait is over. The music is 7 ms long and
    // ends before the window shows; Escape goes as soon as the window is
    // there. A program that acted on Escape only once the 2 s after its
    // music were over, which began after the program started, keeps its
    // window for 2 s after its start however fast or busy the machine is:
    // the window gone within them shows that Escape closed it. The window is
    // watched, not the process, because a sanitized build's exit (the leak
    // scan) can take as long again beside other work; that the process does
    // not then wait out the sleeping end callback is SoundTest's. A start so
    // slow that the 2 s are over first cannot tell, and is tried again. Runs
    // alone, as BadDataEscapeTest.
    void escapeAfterTheMusicEndsAtOnce()
    {
        if (!qEnvironmentVariableIsSet("KALMORIX_RUN_TIMED"))
            QSKIP("timed: runs alone, as BadDataEscapeTest");
        const double waitMs = 2000.0;
        double escapeMs = -1.0;
        double goneMs = -1.0;
        for (int attempt = 0; attempt < 4 && !(goneMs >= 0.0 && goneMs < waitMs); ++attempt) {
            Run run;
            QVERIFY(run.copyData());
            QFile::remove(run.dataPath(QLatin1String(ShowFiles::kMusic)));
            QVERIFY(QFile::copy(fixture("very-short-300-samples.mp3"), run.dataPath(QLatin1String(ShowFiles::kMusic))));
            QElapsedTimer timer;
            timer.start();
            run.start();
            escapeMs = goneMs = -1.0;
            double endMs = -1.0;
            while (timer.elapsed() < 60000 && endMs < 0.0) {
                const double now = timer.nsecsElapsed() / 1e6;
                const bool ended = run.process.state() == QProcess::NotRunning;
                if (escapeMs < 0.0 && (run.window = m_x.find(run.process.processId(), "KALMORIX"))) {
                    m_x.key(run.window, "Escape", false);
                    escapeMs = now;
                } else if (escapeMs >= 0.0 && goneMs < 0.0
                           && (ended || !m_x.find(run.process.processId(), "KALMORIX"))) {
                    goneMs = now;
                }
                if (ended)
                    endMs = now;
                QTest::qWait(5);
            }
            if (endMs < 0.0)
                run.stop();
            QVERIFY2(endMs >= 0.0, "still running after a minute");
            QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(run.process.exitCode(), 0);
            QVERIFY2(run.stderrSoFar().isEmpty(), "stderr was:\n" + run.stderrSoFar());
            QVERIFY2(escapeMs >= 0.0, "ended without a window");
            qInfo("started, then Escape at %.0f ms, window gone at %.0f ms, ended at %.0f ms", escapeMs, goneMs,
                  endMs);
        }
        QVERIFY2(goneMs < waitMs, "Escape did not close the show within the 2 s that follow the music");
    }

    // Without a single image the whole timeline draws nothing but the clear
    // colour: every node and effect copes with textures that never uploaded.
    void withoutImagesEveryFrameIsBlack()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        for (int i = 0; i < 11; ++i)
            QTest::ignoreMessage(QtWarningMsg, "KvexTexture::setImage(): image is null.");
        for (int i = 0; i < 11; ++i)
            QTest::ignoreMessage(QtWarningMsg, "KvexTexture::makeGLTexture(): m_image is null.");

        class ClockedShow : public Gorvak
        {
        public:
            double currentTime() override { return m_time; }
            double m_time = 0.0;
        } show;
        QDir::setCurrent(previous);
        QVERIFY(!show.transport());
        show.resize(160, 120);
        show.show();
        QVERIFY(QTest::qWaitForWindowExposed(&show));

        for (int ms = 0; ms <= 70000; ms += 150) {
            show.m_time = ms * 0.001;
            const QImage frame = show.grabFramebuffer().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(frame.size(), QSize(160, 120));
            for (int y = 0; y < frame.height(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
                for (int x = 0; x < frame.width(); ++x) {
                    // The framebuffer has no alpha channel: colour only.
                    if ((line[x] & 0x00FFFFFFu) != 0)
                        QFAIL(qPrintable(QStringLiteral("t = %1 ms: pixel (%2, %3) is %4")
                                             .arg(ms)
                                             .arg(x)
                                             .arg(y)
                                             .arg(line[x], 8, 16, QLatin1Char('0'))));
                }
            }
        }
    }
};

KALMORIX_GL_TEST_MAIN(BadDataProgramTest)
#include "BadDataProgramTest.moc"
