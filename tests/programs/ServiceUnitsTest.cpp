// The systemd units as `cmake --install` puts them under a temporary prefix:
// where they go, that they start the program installed beside them, that
// systemd's own checker accepts them and scores the kiosk's hardening, and
// that the kiosk's system user can be made from its sysusers.d entry.
#include "support/ToolEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = toolEnvironment())
{
    Run run;
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The values of `key` in a unit file, in order: in any section, or in the
// one named ("Unit", "Service").
QStringList valuesOf(const QString& unitFile, const QString& key, const QString& section = QString())
{
    QFile file(unitFile);
    QStringList values;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QString current;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            current = line.mid(1, line.size() - 2);
        else if (line.startsWith(key + QLatin1Char('=')) && (section.isEmpty() || section == current))
            values << line.mid(key.size() + 1);
    }
    return values;
}

// A time span as systemd reads it ("2s", "5min"), in microseconds, by
// systemd-analyze itself; -1 if it does not read it.
qint64 timespanMicroseconds(const QString& span)
{
    const Run run = runTool(QStringLiteral("systemd-analyze"), {QStringLiteral("timespan"), span});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("(?:\\x{03bc}|u)s: (\\d+)")).match(QString::fromUtf8(run.out));
    return run.status == 0 && match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

class ServiceUnitsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_prefix;

    QString userUnit() const { return m_prefix + QStringLiteral("/lib/systemd/user/kalmorix.service"); }
    QString kioskUnit() const { return m_prefix + QStringLiteral("/lib/systemd/system/kalmorix-kiosk.service"); }
    QString program() const { return m_prefix + QStringLiteral("/games/kalmorix"); }

    // systemd-analyze as the installed units meet it: the manual page the
    // units name found in the prefix, a user manager's runtime folder of its own.
    QProcessEnvironment analyzeEnvironment() const
    {
        QProcessEnvironment env = toolEnvironment();
        env.insert(QStringLiteral("MANPATH"), m_prefix + QStringLiteral("/share/man:"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("SYSTEMD_PAGER"), QString());
        env.insert(QStringLiteral("SYSTEMD_COLORS"), QStringLiteral("0"));
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("runtime"))));
        QVERIFY(QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_prefix = m_root.filePath(QStringLiteral("usr"));
        const Run install = runTool(QStringLiteral(KALMORIX_CMAKE),
                                    {QStringLiteral("--install"), qEnvironmentVariable("KALMORIX_BINARY_DIR"),
                                     QStringLiteral("--prefix"), m_prefix});
        QVERIFY2(install.status == 0, install.out + install.err);
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty(),
                 "systemd-analyze is needed (scripts/install-deps installs systemd)");
    }

    void installsTheUnitsWhereSystemdLooks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("user unit") << QStringLiteral("lib/systemd/user/kalmorix.service");
        QTest::newRow("kiosk unit") << QStringLiteral("lib/systemd/system/kalmorix-kiosk.service");
        QTest::newRow("kiosk user") << QStringLiteral("lib/sysusers.d/kalmorix.conf");
        // Under /etc/pam.d for the prefix /usr; under the prefix otherwise.
        QTest::newRow("kiosk PAM service") << QStringLiteral("etc/pam.d/kalmorix-kiosk");
    }

    void installsTheUnitsWhereSystemdLooks()
    {
        QFETCH(QString, path);
        const QFileInfo file(m_prefix + QLatin1Char('/') + path);
        QVERIFY2(file.isFile() && file.size() > 0, qPrintable(file.filePath()));
    }

    // Installing enables nothing: no unit is linked into a target's wants.
    void enablesNothing()
    {
        QDirIterator it(m_prefix, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString dir = it.next();
            QVERIFY2(!dir.endsWith(QLatin1String(".wants")) && !dir.endsWith(QLatin1String(".requires")),
                     qPrintable(dir));
        }
    }

    // Both start the program installed in this prefix, by its full path, with --loop.
    void startTheInstalledProgram_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("command");
        QTest::newRow("user unit") << QStringLiteral("user") << QStringLiteral("%1 --loop");
        // The kiosk: cage runs a shell that starts the show again after each
        // Escape (status 0) and ends cage on any other end.
        QTest::newRow("kiosk unit") << QStringLiteral("kiosk")
                                    << QStringLiteral("/usr/bin/cage -- /bin/sh -c 'while \"$$0\" --loop; do sleep 2; "
                                                      "done; exit 1' %1");
    }

    void startTheInstalledProgram()
    {
        QFETCH(QString, unit);
        QFETCH(QString, command);
        QVERIFY(QFileInfo(program()).isExecutable());
        QCOMPARE(valuesOf(unit == QLatin1String("user") ? userUnit() : kioskUnit(), QStringLiteral("ExecStart")),
                 QStringList{command.arg(program())});
    }

    // The kiosk's shell, as systemd hands it to cage: a show that ends with
    // status 0 (a visitor's Escape) is started again, 2 s later, inside the
    // same start of the unit; any other status ends it, with a failure.
    void theKioskStartsTheShowAgainAfterAnEscape()
    {
        const QString line = valuesOf(kioskUnit(), QStringLiteral("ExecStart")).value(0);
        const qsizetype open = line.indexOf(QLatin1Char('\''));
        const qsizetype close = line.indexOf(QLatin1Char('\''), open + 1);
        QVERIFY2(open > 0 && close > open, qPrintable(line));
        // systemd's "$$" is one "$".
        const QString script = line.mid(open + 1, close - open - 1).replace(QStringLiteral("$$"), QStringLiteral("$"));
        // A stand-in for the show: ends with status 0 twice, then with 1.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString show = dir.filePath(QStringLiteral("show"));
        QFile file(show);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "echo \"$*\" >> \"$0.runs\"\n"
                   "[ $(wc -l < \"$0.runs\") -lt 3 ]\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const Run run = runTool(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, show});
        QCOMPARE(run.status, 1);
        QFile runs(show + QStringLiteral(".runs"));
        QVERIFY(runs.open(QIODevice::ReadOnly));
        QCOMPARE(runs.readAll(), QByteArray("--loop\n--loop\n--loop\n"));
    }

    // What makes a hung or failed show come back, under either unit, and
    // what gives up on one that cannot start; that a person's quit stays
    // quit in a desktop session, while the kiosk undoes a visitor's; and
    // what lets the show, cage's child, feed the kiosk's watchdog.
    void restartAHungShow_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        for (const char* unit : {"user", "kiosk"}) {
            QTest::addRow("%s Type", unit) << unit << "Service" << "Type" << "notify";
            QTest::addRow("%s WatchdogSec", unit) << unit << "Service" << "WatchdogSec" << "20s";
            QTest::addRow("%s RestartSec", unit) << unit << "Service" << "RestartSec" << "2s";
            QTest::addRow("%s MemoryMax", unit) << unit << "Service" << "MemoryMax" << "2G";
            QTest::addRow("%s StartLimitIntervalSec", unit) << unit << "Unit" << "StartLimitIntervalSec" << "5min";
            QTest::addRow("%s StartLimitBurst", unit) << unit << "Unit" << "StartLimitBurst" << "5";
        }
        QTest::newRow("user Restart") << "user" << "Service" << "Restart" << "on-failure";
        QTest::newRow("kiosk Restart") << "kiosk" << "Service" << "Restart" << "always";
        QTest::newRow("kiosk NotifyAccess") << "kiosk" << "Service" << "NotifyAccess" << "all";
        QTest::newRow("kiosk UnsetEnvironment") << "kiosk" << "Service" << "UnsetEnvironment" << "WATCHDOG_PID";
        QTest::newRow("kiosk User") << "kiosk" << "Service" << "User" << "kalmorix-kiosk";
        QTest::newRow("kiosk PAMName") << "kiosk" << "Service" << "PAMName" << "kalmorix-kiosk";
        QTest::newRow("kiosk TTYPath") << "kiosk" << "Service" << "TTYPath" << "/dev/tty1";
        QTest::newRow("kiosk Conflicts") << "kiosk" << "Unit" << "Conflicts" << "getty@tty1.service";
        QTest::newRow("user PartOf") << "user" << "Unit" << "PartOf" << "graphical-session.target";
        QTest::newRow("user WantedBy") << "user" << "Install" << "WantedBy" << "graphical-session.target";
    }

    void restartAHungShow()
    {
        QFETCH(QString, unit);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(valuesOf(unit == QLatin1String("user") ? userUnit() : kioskUnit(), key, section),
                 QStringList{value});
    }

    // The start limit can trip: a show that fails at once is started again
    // RestartSec later, so its burst of starts takes at least burst times
    // RestartSec, which must be well inside the interval (systemd's default
    // of 5 in 10 s never trips against 2 s between starts).
    void aShowThatCannotStartIsGivenUp_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("user unit") << QStringLiteral("user");
        QTest::newRow("kiosk unit") << QStringLiteral("kiosk");
    }

    void aShowThatCannotStartIsGivenUp()
    {
        QFETCH(QString, unit);
        const QString file = unit == QLatin1String("user") ? userUnit() : kioskUnit();
        const QStringList restartSec = valuesOf(file, QStringLiteral("RestartSec"), QStringLiteral("Service"));
        const QStringList interval = valuesOf(file, QStringLiteral("StartLimitIntervalSec"), QStringLiteral("Unit"));
        const QStringList burst = valuesOf(file, QStringLiteral("StartLimitBurst"), QStringLiteral("Unit"));
        QCOMPARE(restartSec.size(), 1);
        QCOMPARE(interval.size(), 1);
        QCOMPARE(burst.size(), 1);
        const qint64 restartUs = timespanMicroseconds(restartSec.first());
        const qint64 intervalUs = timespanMicroseconds(interval.first());
        bool ok = false;
        const int starts = burst.first().toInt(&ok);
        const QString read = QStringList{restartSec.first(), interval.first(), burst.first()}.join(QLatin1Char(' '));
        QVERIFY2(restartUs > 0 && intervalUs > 0 && ok && starts > 1, qPrintable(read));
        QVERIFY2(restartUs * starts * 2 <= intervalUs,
                 qPrintable(QStringLiteral("%1 starts %2 apart do not fit twice in %3")
                                .arg(starts)
                                .arg(restartSec.first(), interval.first())));
    }

    // systemd's checker: every key known, every command and the manual page
    // there, not a word of complaint.
    void systemdAcceptsTheUnits_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("user unit") << QStringLiteral("user");
        QTest::newRow("kiosk unit") << QStringLiteral("kiosk");
    }

    void systemdAcceptsTheUnits()
    {
        QFETCH(QString, unit);
        const bool user = unit == QLatin1String("user");
        QStringList arguments;
        if (user)
            arguments << QStringLiteral("--user");
        arguments << QStringLiteral("verify") << (user ? userUnit() : kioskUnit());
        const Run verify = runTool(QStringLiteral("systemd-analyze"), arguments, analyzeEnvironment());
        QVERIFY2(verify.status == 0 && verify.err.isEmpty() && verify.out.isEmpty(), verify.out + verify.err);
    }

    // The kiosk runs a compositor and the show as tightly as they allow:
    // systemd's own score of the unit, offline, below 5.0 ("OK").
    void kioskIsHardened()
    {
        const Run security = runTool(QStringLiteral("systemd-analyze"),
                                     {QStringLiteral("security"), QStringLiteral("--offline=true"), kioskUnit()},
                                     analyzeEnvironment());
        const QRegularExpression overall(
            QStringLiteral("Overall exposure level for kalmorix-kiosk.service: (\\d+\\.\\d)"));
        const QRegularExpressionMatch match = overall.match(QString::fromUtf8(security.out));
        QVERIFY2(security.status == 0 && match.hasMatch(), security.out + security.err);
        const double exposure = match.captured(1).toDouble();
        QVERIFY2(exposure < 5.0, qPrintable(QStringLiteral("exposure %1").arg(exposure)));
        qInfo("kalmorix-kiosk.service: exposure %.1f", exposure);
    }

    // The kiosk's user, made from its entry on an empty root as the package's
    // installation makes it on the system.
    void kioskUserCanBeMade()
    {
        const QString root = m_root.filePath(QStringLiteral("sysroot"));
        QVERIFY(QDir().mkpath(root));
        const Run sysusers = runTool(QStringLiteral("systemd-sysusers"),
                                     {QStringLiteral("--dry-run"), QStringLiteral("--root=") + root,
                                      m_prefix + QStringLiteral("/lib/sysusers.d/kalmorix.conf")});
        const QByteArray said = sysusers.out + sysusers.err;
        QVERIFY2(sysusers.status == 0, said);
        QVERIFY2(said.contains("Creating user 'kalmorix-kiosk'"), said);
        QVERIFY2(!said.contains("Failed") && !said.contains("Unknown"), said);
    }
};

QTEST_GUILESS_MAIN(ServiceUnitsTest)

#include "ServiceUnitsTest.moc"
