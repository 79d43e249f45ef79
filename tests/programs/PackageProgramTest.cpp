// debian/ against this build, before any package is made: every file that
// `cmake --install` puts under /usr goes to one package by its install list
// or is named in debian/not-installed (else dh_missing --fail-missing stops
// the package build), every entry of a list takes something (else dh_install
// stops it), debian/'s version and copyright agree with the project's own,
// and what the packages take from CMake is in order. The packages themselves
// are built and checked by scripts/package: lintian, a second build compared
// to the byte, and the autopkgtests of debian/tests.
#include "support/ToolEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// Standard output of a command that must succeed; with `merged`, standard
// error too. Null on failure.
QByteArray run(const QString& program, const QStringList& arguments, const QString& workDir = QString(),
               bool merged = false)
{
    QProcess process;
    QProcessEnvironment env = toolEnvironment();
    // Plain ASCII from man and the checkers.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    if (merged)
        process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s%s", qPrintable(program), process.readAllStandardOutput().constData(),
                 process.readAllStandardError().constData());
        return QByteArray();
    }
    const QByteArray out = process.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The non-comment lines of a debhelper list, their first words: paths
// relative to debian/tmp, or globs.
QStringList listEntries(const QString& path)
{
    QStringList entries;
    for (const QByteArray& line : readFile(path).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith('#'))
            entries << QString::fromUtf8(trimmed.split(' ').first());
    }
    return entries;
}

// What dh_install and dh_missing take an entry to cover: the file itself,
// everything under a folder, or what a glob matches.
bool covers(const QString& entry, const QString& file)
{
    if (file == entry || file.startsWith(entry + QLatin1Char('/')))
        return true;
    const QRegularExpression glob(QRegularExpression::wildcardToRegularExpression(entry));
    return glob.match(file).hasMatch();
}

class PackageProgramTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // What `cmake --install --prefix /usr` puts under DESTDIR, as debian/rules
    // has it installed into debian/tmp.
    QString m_root;
    QStringList m_installed;

    static QString source(const char* path)
    {
        return qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QLatin1Char('/') + QLatin1String(path);
    }
    QString installed(const char* path) const { return m_root + QLatin1Char('/') + QLatin1String(path); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = m_dir.filePath(QStringLiteral("tmp"));
        QProcess install;
        QProcessEnvironment env = toolEnvironment();
        env.insert(QStringLiteral("DESTDIR"), m_root);
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(KALMORIX_CMAKE), {QStringLiteral("--install"),
                                                       qEnvironmentVariable("KALMORIX_BINARY_DIR"),
                                                       QStringLiteral("--prefix"), QStringLiteral("/usr")});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll());
        QDirIterator files(m_root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            m_installed << files.next().mid(m_root.size() + 1);
        m_installed.sort();
        QVERIFY2(m_installed.size() >= 20, qPrintable(m_installed.join(QLatin1Char(' '))));
    }

    // dh_missing --fail-missing and dh_install, before a package is built.
    void everyInstalledFileGoesToOnePackage()
    {
        QHash<QString, QString> listOf;
        QStringList entries;
        for (const char* list : {"debian/kalmorix.install", "debian/kalmorix-data.install", "debian/not-installed"}) {
            const QStringList own = listEntries(source(list));
            QVERIFY2(!own.isEmpty(), list);
            for (const QString& entry : own)
                listOf.insert(entry, QLatin1String(list));
            entries << own;
        }
        QStringList faults;
        for (const QString& file : std::as_const(m_installed)) {
            QStringList takers;
            for (const QString& entry : std::as_const(entries)) {
                if (covers(entry, file))
                    takers << listOf.value(entry);
            }
            if (takers.size() != 1)
                faults << QStringLiteral("%1: taken by %2").arg(file, takers.isEmpty() ? QStringLiteral("no list")
                                                                                      : takers.join(QStringLiteral(", ")));
        }
        for (const QString& entry : std::as_const(entries)) {
            const bool used = std::any_of(m_installed.cbegin(), m_installed.cend(),
                                          [&entry](const QString& file) { return covers(entry, file); });
            if (!used)
                faults << QStringLiteral("%1 (%2): no such file installed").arg(entry, listOf.value(entry));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // The data goes to kalmorix-data, under Debian's place for a game's data.
        QCOMPARE(listEntries(source("debian/kalmorix-data.install")), QStringList{QStringLiteral("usr/share/games/kalmorix")});
        QCOMPARE(m_installed.filter(QRegularExpression(QStringLiteral("^usr/share/games/kalmorix/[^/]+$"))).size(), 12);
    }

    // The upstream part of the package's version is the project's version;
    // "+ds": the source leaves out what debian/copyright's Files-Excluded names.
    void versionIsTheProjects()
    {
        const QByteArray first = readFile(source("debian/changelog")).split('\n').first();
        static const QRegularExpression line(QStringLiteral("^kalmorix \\(([0-9.]+)\\+ds-[0-9]+\\) unstable; urgency=medium$"));
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(first));
        QVERIFY2(match.hasMatch(), first);
        QCOMPARE(match.captured(1), QStringLiteral(KALMORIX_VERSION));
        const QByteArray copyright = readFile(source("debian/copyright"));
        QVERIFY(copyright.contains("\nFiles-Excluded: data\n"));
    }

    // DEP-5, with the Expat text of LICENSE word for word.
    void copyrightIsLicenseInDebiansForm()
    {
        const QByteArray copyright = readFile(source("debian/copyright"));
        QVERIFY(copyright.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        const QByteArray license = readFile(source("LICENSE"));
        const QByteArray holderLine = "Copyright (c) 2026 The KALMORIX developers\n\n";
        QVERIFY(license.contains(holderLine));
        QVERIFY(copyright.contains("\nFiles: *\nCopyright: 2026 The KALMORIX developers\nLicense: Expat\n"));
        const QByteArray marker = "\nLicense: Expat\n ";
        const qsizetype text = copyright.lastIndexOf(marker);
        QVERIFY(text > 0);
        QByteArray body;
        for (const QByteArray& line : copyright.mid(text + marker.size() - 1).split('\n')) {
            if (!line.isEmpty())
                body += (line == " ." ? QByteArray() : line.mid(1)) + '\n';
        }
        QCOMPARE(body, license.mid(license.indexOf(holderLine) + holderLine.size()));
        // The copy `cmake --install` makes for a prefix of one's own has the same text.
        const QByteArray own = readFile(installed("usr/share/doc/kalmorix/copyright"));
        QCOMPARE(own.mid(own.lastIndexOf(marker)), copyright.mid(text));
    }
    // The changelog.gz of `cmake --install`: Debian's format, gzip without a
    // name or a time stamp, the newest entry this version.
    void changelogIsDebiansForm()
    {
        const QString path = installed("usr/share/doc/kalmorix/changelog.gz");
        const QByteArray gz = readFile(path);
        QVERIFY(gz.size() > 10);
        QCOMPARE(gz.mid(4, 4), QByteArray(4, '\0')); // no time stamp
        QCOMPARE(gz.at(3) & 0x08, 0);                 // no file name
        const QByteArray text = run(QStringLiteral("zcat"), {path});
        QVERIFY2(text.startsWith("kalmorix (" KALMORIX_VERSION ") unstable; urgency=medium\n\n  * "), text);
    }

    void metadataValidates()
    {
        const QString metainfo = installed("usr/share/metainfo/org.example.kalmorix.metainfo.xml");
        const QByteArray report = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"),
                                      QStringLiteral("--no-net"), metainfo}, QString(), true);
        QVERIFY2(!report.isNull(), "appstreamcli validate failed");
        const QByteArray xml = readFile(metainfo);
        QVERIFY(xml.contains("<project_license>MIT</project_license>"));
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">kalmorix.desktop</launchable>"));
        QVERIFY(xml.contains("<release version=\"" KALMORIX_VERSION "\""));
        QVERIFY(xml.contains("<content_rating type=\"oars-1.1\"/>"));
    }

    // Every option that --help names is on the page as man renders it.
    void manualPageNamesEveryOption()
    {
        const QByteArray help = run(installed("usr/games/kalmorix"), {QStringLiteral("--help")});
        QStringList options;
        static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
        for (const QRegularExpressionMatch& match : option.globalMatch(QString::fromUtf8(help))) {
            if (!options.contains(match.captured()))
                options << match.captured();
        }
        QVERIFY2(options.size() >= 10, help);
        const QByteArray page = run(QStringLiteral("man"), {QStringLiteral("-l"), installed("usr/share/man/man6/kalmorix.6.gz")});
        QVERIFY(page.contains("kalmorix - self-running audio-visual show"));
        for (const char* section : {"SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "DATA", "EXPORT", "EXIT STATUS",
                                    "ENVIRONMENT", "FILES", "EXAMPLES"})
            QVERIFY2(page.contains(QByteArray("\n") + section + '\n'), section);
        for (const char* variable : {"SDL_AUDIODRIVER", "PULSE_LATENCY_MSEC", "QT_QPA_PLATFORM"})
            QVERIFY2(page.contains(variable), variable);
        for (const QString& name : options)
            QVERIFY2(page.contains(name.toUtf8()), qPrintable(name));
        QVERIFY(page.contains("/share/games/kalmorix"));
    }
};

QTEST_GUILESS_MAIN(PackageProgramTest)
#include "PackageProgramTest.moc"
