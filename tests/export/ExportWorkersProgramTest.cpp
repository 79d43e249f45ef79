// The built program's drawing workers (--jobs), run as a user would with no
// display and no audio device: a render is the same file, byte for byte and
// so picture for picture, whether one process draws every frame or several
// draw side by side; a worker that cannot draw, or dies, is said once and
// nothing is written; no worker outlives its export.
#include "ExportFixture.h"
#include "MediaReader.h"
#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cerrno>

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The drawing workers a process started: their pids by their index.
QMap<int, pid_t> workersOf(qint64 parent)
{
    QMap<int, pid_t> workers;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid)
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, the rest not.
        const QByteArray stat = contentsOf(QStringLiteral("/proc/%1/stat").arg(pid));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1].toLongLong() != parent)
            continue;
        const QList<QByteArray> arguments = contentsOf(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
        if (arguments.size() >= 4 && arguments[1] == "--export-worker")
            workers.insert(arguments[3].toInt(), pid);
    }
    return workers;
}

bool isGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A span whose frame count (63) is no multiple of the numbers of workers.
const QStringList kSpan = {"--size", "320x180", "--fps", "30", "--from", "20", "--to", "22.1"};
constexpr int kSpanFrames = 63;

} // namespace

class ExportWorkersProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_workDir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_workDir.isValid());
        QVERIFY(copyShowData(m_workDir));
    }

    void theFileIsTheSameWhateverTheWorkers_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("options");
        // "" for --jobs not given: as many as this machine has cores for.
        QTest::addColumn<QStringList>("jobs");
        QTest::newRow("mp4") << "mp4" << QStringList() << QStringList{"1", "3", ""};
        QTest::newRow("webm") << "webm" << QStringList() << QStringList{"1", "4"};
        QTest::newRow("mkv without sound") << "mkv" << QStringList{"--no-audio"} << QStringList{"1", "2"};
        // The workers draw the same tile of the wall as the exporter does.
        QTest::newRow("tile of a wall") << "mp4" << QStringList{"--wall", "3x1", "--tile", "2,0", "--bezel", "12,0"}
                                        << QStringList{"1", "3"};
    }

    void theFileIsTheSameWhateverTheWorkers()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, options);
        QFETCH(QStringList, jobs);
        QByteArray first;
        MediaContents drawnHere;
        for (const QString& count : jobs) {
            const QString file = QStringLiteral("jobs%1.%2").arg(count.isEmpty() ? QStringLiteral("-default") : count,
                                                                 extension);
            const QStringList given = count.isEmpty() ? QStringList() : QStringList{"--jobs", count};
            const Run run = runProgram(m_workDir.path(), QStringList{"--render", file} + kSpan + options + given);
            QVERIFY2(run.status == 0, qPrintable(run.errorLines.join(QLatin1Char('\n'))));
            QCOMPARE(run.errorLines.size(), 1);
            QVERIFY(run.errorLines.constFirst().startsWith(QStringLiteral("kalmorix: wrote %1: %2 frames").arg(file).arg(kSpanFrames)));
            const QByteArray bytes = contentsOf(m_workDir.filePath(file));
            QVERIFY(!bytes.isEmpty());
            const MediaContents contents = MediaReader::read(m_workDir.filePath(file));
            QCOMPARE(contents.frames.size(), kSpanFrames);
            if (first.isEmpty()) {
                first = bytes;
                drawnHere = contents;
                continue;
            }
            for (int n = 0; n < kSpanFrames; ++n)
                QVERIFY2(contents.frames[n] == drawnHere.frames[n], qPrintable(QStringLiteral("frame %1").arg(n)));
            QCOMPARE(contents.mono, drawnHere.mono);
            QVERIFY2(bytes == first, qPrintable(file + QStringLiteral(" differs from the single drawer's file")));
        }
    }

    // No OpenGL: the same one line from a worker as from the exporter itself.
    void aWorkerThatCannotDrawIsSaidOnce()
    {
        QProcessEnvironment noOpenGL = headless();
        noOpenGL.insert(QStringLiteral("__EGL_VENDOR_LIBRARY_FILENAMES"), QStringLiteral("/nonexistent/egl.json"));
        const QStringList before = entries(m_workDir.path());
        QStringList lines;
        for (const QString& count : {QStringLiteral("1"), QStringLiteral("3")}) {
            const Run run = runProgram(m_workDir.path(), QStringList{"--render", "none.mp4", "--jobs", count} + kSpan,
                                       QStringLiteral(KALMORIX_PROGRAM), noOpenGL);
            QCOMPARE(run.status, 1);
            QCOMPARE(run.errorLines.size(), 1);
            QVERIFY2(run.errorLines.constFirst().startsWith(QStringLiteral("kalmorix: cannot draw offscreen: ")),
                     qPrintable(run.errorLines.constFirst()));
            lines << run.errorLines;
            QCOMPARE(entries(m_workDir.path()), before);
        }
        QCOMPARE(lines[1], lines[0]);
    }

    // A worker killed, or the export interrupted, in the middle of a render.
    void anEndInTheMiddleLeavesNothing_data()
    {
        QTest::addColumn<bool>("killWorker");
        QTest::addColumn<QString>("line");
        QTest::newRow("a worker killed")
            << true << "kalmorix: cannot write middle.mkv: drawing worker 1 ended by signal 9 \\(.+\\)";
        QTest::newRow("the export interrupted") << false << "kalmorix: interrupted: middle.mkv not written";
    }

    void anEndInTheMiddleLeavesNothing()
    {
        QFETCH(bool, killWorker);
        QFETCH(QString, line);
        const QStringList before = entries(m_workDir.path());
        QProcess process;
        process.setWorkingDirectory(m_workDir.path());
        process.setProcessEnvironment(headless());
        process.start(QStringLiteral(KALMORIX_PROGRAM), {"--render", "middle.mkv", "--size", "320x180", "--jobs", "2"});
        QVERIFY(process.waitForStarted());
        // Until both workers run and frames are being written.
        QMap<int, pid_t> workers;
        bool writing = false;
        QElapsedTimer waited;
        waited.start();
        while (!(writing && workers.size() == 2) && waited.elapsed() < 120000) {
            QTest::qWait(50);
            workers = workersOf(process.processId());
            for (const QString& entry : entries(m_workDir.path())) {
                if (entry.startsWith(QStringLiteral("middle.mkv."))
                    && QFileInfo(m_workDir.filePath(entry)).size() >= 20000)
                    writing = true;
            }
        }
        QVERIFY2(writing && workers.size() == 2, "the render never got going with two workers");
        ::kill(killWorker ? workers.value(1) : pid_t(process.processId()), killWorker ? SIGKILL : SIGINT);
        QVERIFY(process.waitForFinished(60000));
        if (killWorker) {
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 1);
        } else {
            QCOMPARE(process.exitStatus(), QProcess::CrashExit);
            QCOMPARE(process.exitCode(), int(SIGINT));
        }
        const QStringList errors =
            QString::fromLocal8Bit(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^") + line + QStringLiteral("$")).match(errors.constFirst()).hasMatch(),
                 qPrintable(errors.constFirst()));
        QCOMPARE(entries(m_workDir.path()), before);
        for (const pid_t worker : workers)
            QTRY_VERIFY_WITH_TIMEOUT(isGone(worker), 5000);
    }
};

QTEST_GUILESS_MAIN(ExportWorkersProgramTest)
#include "ExportWorkersProgramTest.moc"
