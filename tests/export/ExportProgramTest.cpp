// The built program's export road, run as a user would with no display, no
// Wayland and no audio device: the error table (one line, status 2, no file),
// a still frame against the show's reference frame, and Ctrl+C during a render.
#include "ExportFixture.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>

namespace {

QProcessEnvironment headless()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // An audio driver that cannot exist: the export must not need one.
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("none"));
    return environment;
}

struct Run
{
    int status = -1;
    QStringList errorLines;
    QByteArray output;
};

Run runProgram(const QString& workDir, const QStringList& arguments,
               const QString& program = QStringLiteral(KALMORIX_PROGRAM))
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(headless());
    process.start(program, arguments);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput();
    run.errorLines = QString::fromLocal8Bit(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

} // namespace

class ExportProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_workDir;

    QStringList leftovers() const
    {
        QStringList files = QDir(m_workDir.path()).entryList(QDir::Files);
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_workDir.isValid());
        QVERIFY(copyShowData(m_workDir));
    }

    void badRequestsGiveOneLineAndStatusTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        using A = QStringList;
        QTest::newRow("size not WxH") << A{"--render", "a.mp4", "--size", "640"} << "invalid value '640' for --size";
        QTest::newRow("size zero") << A{"--render", "a.mp4", "--size", "0x480"} << "invalid value '0x480' for --size";
        QTest::newRow("fps zero") << A{"--render", "a.mp4", "--fps", "0"} << "invalid value '0' for --fps";
        QTest::newRow("fps negative") << A{"--render", "a.mp4", "--fps", "-5"} << "invalid value '-5' for --fps";
        QTest::newRow("from equals to") << A{"--render", "a.mp4", "--from", "3", "--to", "3"} << "--to (3) must come after";
        QTest::newRow("from after to") << A{"--render", "a.mp4", "--from", "5", "--to", "3"} << "--to (3) must come after";
        QTest::newRow("from after the show") << A{"--render", "a.mp4", "--from", "300"}
                                             << "cannot write a.mp4: --from 300 is not before the end of the show";
        QTest::newRow("unknown extension") << A{"--render", "a.avi"} << "cannot write a.avi: unknown extension .avi";
        QTest::newRow("no extension") << A{"--render", "movie"} << "cannot write movie: no extension";
        QTest::newRow("odd size") << A{"--render", "a.mp4", "--size", "641x480"}
                                  << "cannot write a.mp4: H.264 in yuv420p needs an even width and height";
        QTest::newRow("unwritable folder") << A{"--render", "/proc/a.mp4"} << "cannot write /proc/a.mp4:";
        QTest::newRow("missing folder") << A{"--render", "nowhere/a.mkv"}
                                        << "cannot write nowhere/a.mkv: no such file or directory";
        QTest::newRow("frame not png") << A{"--frame", "20", "a.jpg"} << "cannot write a.jpg: a still frame is written as PNG";
        QTest::newRow("frame without file") << A{"--frame", "20"} << "--frame needs the file to write";
        QTest::newRow("frame negative time") << A{"--frame", "-1", "a.png"} << "invalid value '-1' for --frame";
    }

    void badRequestsGiveOneLineAndStatusTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        const Run run = runProgram(m_workDir.path(), arguments);
        QCOMPARE(run.status, 2);
        QVERIFY(run.output.isEmpty());
        QVERIFY2(!run.errorLines.isEmpty(), "no message");
        QVERIFY2(run.errorLines.first().startsWith(QStringLiteral("kalmorix: ") + line), qPrintable(run.errorLines.join('|')));
        // One line, or one line and the usage hint for option errors.
        QVERIFY2(run.errorLines.size() == 1
                     || (run.errorLines.size() == 2 && run.errorLines[1].startsWith(QStringLiteral("Try '"))),
                 qPrintable(run.errorLines.join('|')));
        QCOMPARE(leftovers(), QStringList());
    }

    // The export is a program of its own beside the player: without it the
    // player says so and writes nothing.
    void aPlayerWithoutItsExporterSaysSo()
    {
        const QString lonely = m_workDir.filePath(QStringLiteral("lonely"));
        QVERIFY(QDir().mkpath(lonely));
        const QString player = lonely + QStringLiteral("/kalmorix");
        QVERIFY(QFile::copy(QStringLiteral(KALMORIX_PROGRAM), player));
        const Run run = runProgram(m_workDir.path(), {"--frame", "15.9", "lonely.png"}, player);
        QCOMPARE(run.status, 1);
        QCOMPARE(run.errorLines,
                 QStringList{QStringLiteral("kalmorix: cannot export: kalmorix-render is not installed beside the program")});
        QVERIFY(!QFileInfo::exists(m_workDir.filePath(QStringLiteral("lonely.png"))));
        QVERIFY(QDir(lonely).removeRecursively());
    }

    void stillFrameWithoutDisplayMatchesTheShow()
    {
        // At 15.9 s only the flash picture is up: no spectrum, no random
        // sequence, so the program's own inputs give the reference frame.
        const Run run = runProgram(m_workDir.path(), {"--frame", "15.9", "flash.png", "--size", "400x300"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.errorLines, QStringList{QStringLiteral("kalmorix: wrote flash.png: 400x300 at 15.900 s")});
        const QImage frame(m_workDir.filePath(QStringLiteral("flash.png")));
        const QImage expected(sourceDir() + QStringLiteral("/tests/app/reference/frame-15900.png"));
        QCOMPARE(frame.size(), QSize(400, 300));
        const ImageDifference difference = compareImages(frame, expected);
        QVERIFY2(difference.mean < 1.0 && difference.bigCount <= 120,
                 qPrintable(QStringLiteral("mean %1, %2 pixels off").arg(difference.mean).arg(difference.bigCount)));
        QVERIFY(QFile::remove(m_workDir.filePath(QStringLiteral("flash.png"))));
    }

    void interruptRemovesThePartialFile()
    {
        QProcess process;
        process.setWorkingDirectory(m_workDir.path());
        process.setProcessEnvironment(headless());
        process.start(QStringLiteral(KALMORIX_PROGRAM), {"--render", "long.mkv", "--size", "320x240"});
        QVERIFY(process.waitForStarted());
        // Wait until frames are being written, then press Ctrl+C.
        const QString part = m_workDir.filePath(QStringLiteral("long.mkv.part"));
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(part).size() < 20000 && waited.elapsed() < 60000)
            QTest::qWait(50);
        QVERIFY2(QFileInfo(part).size() >= 20000, "the render never started writing");
        ::kill(pid_t(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        QCOMPARE(errors, QStringLiteral("kalmorix: interrupted: long.mkv not written"));
        QCOMPARE(leftovers(), QStringList());
    }
};

QTEST_GUILESS_MAIN(ExportProgramTest)
#include "ExportProgramTest.moc"
