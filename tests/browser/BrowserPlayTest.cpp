// Exported files played by a real browser: runs play-test.mjs (Node,
// puppeteer-core, Debian's Chromium headless) against the built program and
// passes on its verdict, one line per check.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

class BrowserPlayTest : public QObject
{
    Q_OBJECT

private slots:
    void mp4AndWebmPlayInChromium()
    {
        const QString here = qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/tests/browser");
        QVERIFY2(QFileInfo::exists(here + QStringLiteral("/node_modules/puppeteer-core/package.json")),
                 "puppeteer-core is not installed: run scripts/install-deps");
        QVERIFY2(QFileInfo(QStringLiteral(KALMORIX_CHROMIUM)).isExecutable(),
                 "no " KALMORIX_CHROMIUM ": run scripts/install-deps");
        QProcess node;
        // A sanitizer run preloads its runtime: for the program under test,
        // not for Node or Chromium.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (environment.contains(QStringLiteral("LD_PRELOAD"))) {
            environment.insert(QStringLiteral("KALMORIX_PROGRAM_PRELOAD"), environment.value(QStringLiteral("LD_PRELOAD")));
            environment.remove(QStringLiteral("LD_PRELOAD"));
        }
        node.setProcessEnvironment(environment);
        node.setProcessChannelMode(QProcess::MergedChannels);
        node.setWorkingDirectory(here);
        node.start(QStringLiteral("node"),
                   {QStringLiteral("play-test.mjs"), QStringLiteral(KALMORIX_PROGRAM),
                    qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data"),
                    QStringLiteral(KALMORIX_CHROMIUM)});
        QVERIFY2(node.waitForStarted(), "cannot start node");
        QVERIFY2(node.waitForFinished(540000), "the browser test did not end");
        const QString output = QString::fromLocal8Bit(node.readAll());
        for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            qInfo("%s", qPrintable(line));
        QCOMPARE(node.exitStatus(), QProcess::NormalExit);
        QVERIFY2(output.contains(QStringLiteral("ok: clip.webm: played")), "the WebM was not played");
        QCOMPARE(node.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(BrowserPlayTest)
#include "BrowserPlayTest.moc"
