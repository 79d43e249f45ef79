// The Debian package CPack makes of this build (packaging only, nothing is
// built): its control fields, Depends from dpkg-shlibdeps, and its files.
#include "support/ToolEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray run(const QString& program, const QStringList& arguments, const QString& workDir = QString())
{
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

} // namespace

class PackageProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_deb;

    QByteArray field(const char* name)
    {
        return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QLatin1String(name)}).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString build = qEnvironmentVariable("KALMORIX_BINARY_DIR");
        run(QStringLiteral(KALMORIX_CPACK),
            {QStringLiteral("--config"), build + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-G"),
             QStringLiteral("DEB"), QStringLiteral("-B"), m_dir.path()},
            build);
        const QStringList debs = QDir(m_dir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QCOMPARE(debs, QStringList{QStringLiteral("kalmorix_" KALMORIX_VERSION "_amd64.deb")});
        m_deb = m_dir.filePath(debs.first());
    }

    void controlFields_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("Package") << QByteArray("Package") << QByteArray("kalmorix");
        QTest::newRow("Version") << QByteArray("Version") << QByteArray(KALMORIX_VERSION);
        QTest::newRow("Architecture") << QByteArray("Architecture") << QByteArray("amd64");
    }

    void controlFields()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, expected);
        QCOMPARE(field(name.constData()), expected);
    }

    void describesItselfAndItsMaintainer()
    {
        const QByteArray description = field("Description");
        QVERIFY2(description.startsWith("self-running audio-visual show\n"), description);
        QVERIFY2(description.count('\n') >= 3, description);
        QVERIFY(field("Maintainer").contains('@'));
    }

    // Computed from the binary: each library the program links shows up.
    void dependsComeFromTheBinary_data()
    {
        QTest::addColumn<QByteArray>("package");
        for (const char* package : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6openglwidgets6",
                                    "libmpg123-0", "libsdl2-2.0-0", "libglew2.2", "libc6", "libavcodec59",
                                    "libavformat59"})
            QTest::newRow(package) << QByteArray(package);
    }

    void dependsComeFromTheBinary()
    {
        QFETCH(QByteArray, package);
        const QByteArray depends = field("Depends");
        QList<QByteArray> names;
        for (const QByteArray& entry : depends.split(','))
            names << entry.trimmed().split(' ').first();
        QVERIFY2(names.contains(package), depends);
    }

    void holdsTheProgramItsDataAndNothingElse()
    {
        const QByteArray listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--fsys-tarfile"), m_deb});
        QVERIFY(!listing.isEmpty());
        QProcess tar;
        tar.setProcessEnvironment(toolEnvironment());
        tar.start(QStringLiteral("tar"), {QStringLiteral("-t")});
        tar.write(listing);
        tar.closeWriteChannel();
        QVERIFY(tar.waitForFinished(30000));
        QStringList files;
        for (const QByteArray& line : tar.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty() && !line.endsWith('/'))
                files << QString::fromUtf8(line);
        }
        files.sort();
        QStringList expected = {QStringLiteral("./usr/bin/kalmorix"),
                                QStringLiteral("./usr/libexec/kalmorix/kalmorix-render"),
                                QStringLiteral("./usr/share/applications/kalmorix.desktop"),
                                QStringLiteral("./usr/share/icons/hicolor/256x256/apps/kalmorix.png")};
        const QDir data(qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data"));
        for (const QString& file : data.entryList(QDir::Files))
            expected << QStringLiteral("./usr/share/kalmorix/data/") + file;
        expected.sort();
        QCOMPARE(files, expected);
    }
};

QTEST_GUILESS_MAIN(PackageProgramTest)
#include "PackageProgramTest.moc"
