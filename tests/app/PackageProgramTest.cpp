// The Debian package CPack makes of this build (packaging only, nothing is
// built): its control fields, Depends from dpkg-shlibdeps, its files, and
// what Debian's own checkers say of it: lintian, appstreamcli,
// desktop-file-validate, and the manual page as man renders it.
#include "support/ToolEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Standard output of a command that must succeed; with `merged`, standard
// error too. Null on failure.
QByteArray run(const QString& program, const QStringList& arguments, const QString& workDir = QString(),
               bool merged = false)
{
    // The result tells three cases apart: null when the command failed, empty when it succeeded
    // without output, otherwise the output itself. Callers that need only success therefore test
    // isNull(), not isEmpty().
    QProcess process;
    QProcessEnvironment env = toolEnvironment();
    // Plain ASCII from man and the checkers.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    // An empty workDir leaves the command in the test's own current directory.
    process.setWorkingDirectory(workDir);
    // Unmerged, standard error stays out of the result, so a tool's chatter cannot end up in a
    // parsed field or listing; it is printed only when the command fails.
    if (merged)
        process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished is false for a program that cannot be started as well as for one still
    // running after 180000 ms (three minutes). The exit code means something only after a normal
    // exit, so a crash is ruled out before it is read.
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s failed: %s%s", qPrintable(program), process.readAllStandardOutput().constData(),
                 process.readAllStandardError().constData());
        return QByteArray();
    }
    const QByteArray out = process.readAllStandardOutput();
    // A silent success may read back as a null array; it becomes an empty, non-null one here so
    // that it is not taken for a failure.
    return out.isNull() ? QByteArray("") : out;
}

// A file that cannot be opened gives a null array, the same to most checks as an empty file;
// callers notice it because the content they look for is not there.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The package that installed a file, without its architecture ("libc6"); the
// file is looked up as given and by its real path, since a merged /usr has
// packages that list their files under /lib and others under /usr/lib.
QByteArray packageOwning(const QByteArray& path)
{
    const QString given = QString::fromUtf8(path);
    QStringList candidates = {given, QFileInfo(given).canonicalFilePath()};
    // The loop runs over a copy because its body appends to candidates. Each path gets its twin on
    // the other side of the /usr merge: mid(4) turns /usr/lib/x into /lib/x, and /lib/x becomes
    // /usr/lib/x.
    for (const QString& candidate : QStringList(candidates)) {
        if (candidate.startsWith(QLatin1String("/usr/")))
            candidates << candidate.mid(4);
        else
            candidates << QStringLiteral("/usr") + candidate;
    }
    candidates.removeDuplicates();
    // The first path that dpkg knows decides, so the paths as given and as resolved come before
    // their twins. A nonzero exit code means that no package lists this spelling, and the next one
    // is tried.
    for (const QString& candidate : candidates) {
        QProcess dpkg;
        dpkg.setProcessEnvironment(toolEnvironment());
        dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-S"), candidate});
        if (!dpkg.waitForFinished(30000) || dpkg.exitCode() != 0)
            continue;
        // "libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6"
        const QByteArray out = dpkg.readAllStandardOutput();
        // The cut at the first colon followed by a space leaves "libc6:amd64", whose own colon has
        // no space after it; the split then leaves "libc6". A name without an architecture passes
        // through whole.
        return out.left(out.indexOf(": ")).split(':').first().trimmed();
    }
    return QByteArray();
}

} // namespace

// Builds the package once in initTestCase and then looks at it from two sides: the archive itself
// through m_deb (control fields, file list, lintian) and its unpacked files through m_root. Qt
// Test runs initTestCase first and skips the tests when it fails, so they can rely on both paths.
// The tests only read the shared package and tree, which keeps them independent of each other's
// order.
class PackageProgramTest : public QObject
{
    Q_OBJECT

private:
    // Owns everything the test writes: the package and the unpacked tree lie inside it and are
    // removed with it, so m_deb and m_root are valid only as long as this object lives.
    QTemporaryDir m_dir;
    QString m_deb;
    // The package's files, unpacked.
    QString m_root;

    // Takes a path relative to the package's root, without a leading slash: "usr/games/kalmorix",
    // not "/usr/games/kalmorix".
    QString unpacked(const char* path) const { return m_root + QLatin1Char('/') + QLatin1String(path); }

    // Asked for a single field, dpkg-deb prints the value without its name. Trimming takes off the
    // final newline, but the inner line breaks of a long value such as Description stay.
    QByteArray field(const char* name)
    {
        return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QLatin1String(name)}).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString build = qEnvironmentVariable("KALMORIX_BINARY_DIR");
        // The result is not looked at here: when CPack fails, run prints its output as a warning
        // and the comparison of the directory listing below stops the test.
        run(QStringLiteral(KALMORIX_CPACK),
            {QStringLiteral("--config"), build + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-G"),
             QStringLiteral("DEB"), QStringLiteral("-B"), m_dir.path()},
            build);
        const QStringList debs = QDir(m_dir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
        // Comparing the whole list demands exactly one package, so a second .deb, say from a
        // further CPack component, fails just like a wrong version or architecture in the name.
        QCOMPARE(debs, QStringList{QStringLiteral("kalmorix_" KALMORIX_VERSION "_amd64.deb")});
        m_deb = m_dir.filePath(debs.first());
        m_root = m_dir.filePath(QStringLiteral("root"));
        // Unpacking prints nothing when it works, which is why success is read from isNull().
        QVERIFY(!run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root}).isNull());
    }

    void controlFields_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("Package") << QByteArray("Package") << QByteArray("kalmorix");
        // The version comes from the build, so this row follows a version change by itself; the
        // other rows are fixed text.
        QTest::newRow("Version") << QByteArray("Version") << QByteArray(KALMORIX_VERSION);
        QTest::newRow("Architecture") << QByteArray("Architecture") << QByteArray("amd64");
        QTest::newRow("Section") << QByteArray("Section") << QByteArray("games");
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
        // The first line is the synopsis and the last newline has been trimmed off, so three
        // newlines mean at least three more lines of long description.
        QVERIFY2(description.count('\n') >= 3, description);
        QVERIFY(field("Maintainer").contains('@'));
    }

    // Computed from the binaries: the package of each library they link
    // (each NEEDED entry, resolved as the loader finds it and owned by the
    // package dpkg names for that file) is among the Depends, whatever this
    // release calls it.
    void dependsComeFromTheBinary()
    {
        // Keeps the bare package names: an entry like "libc6 (>= 2.34)" becomes "libc6". Version
        // limits are not compared.
        QList<QByteArray> depends;
        for (const QByteArray& entry : field("Depends").split(','))
            depends << entry.trimmed().split(' ').first();
        QStringList checked;
        for (const char* binary : {"usr/games/kalmorix", "usr/libexec/kalmorix/kalmorix-render"}) {
            const QString path = unpacked(binary);
            const QByteArray dynamic = run(QStringLiteral("objdump"), {QStringLiteral("-p"), path});
            QVERIFY(!dynamic.isNull());
            // ldd's "name => path" lines: where the loader finds each library.
            QHash<QByteArray, QByteArray> found;
            // The second group must begin with a slash, so a "=> not found" line does not match
            // and that library is reported as missing from the map below. The multiline option
            // lets the pattern start at every line of ldd's output.
            static const QRegularExpression resolved(QStringLiteral("^\\s*(\\S+) => (/\\S+)"),
                                                     QRegularExpression::MultilineOption);
            for (const QRegularExpressionMatch& match :
                 resolved.globalMatch(QString::fromUtf8(run(QStringLiteral("ldd"), {path}))))
                found.insert(match.captured(1).toUtf8(), match.captured(2).toUtf8());
            // NEEDED lines name only what the binary links directly, while ldd also lists the
            // libraries of its libraries. The loop therefore goes by objdump and uses ldd's map
            // just to look up paths.
            for (const QByteArray& line : dynamic.split('\n')) {
                const QList<QByteArray> words = line.simplified().split(' ');
                if (words.size() != 2 || words[0] != "NEEDED")
                    continue;
                const QByteArray library = words[1];
                QVERIFY2(found.contains(library), library);
                const QByteArray owner = packageOwning(found.value(library));
                QVERIFY2(!owner.isEmpty(), found.value(library));
                QVERIFY2(depends.contains(owner),
                         qPrintable(QStringLiteral("%1 (%2) is not in Depends: %3")
                                        .arg(QString::fromUtf8(owner), QString::fromUtf8(library),
                                             QString::fromUtf8(depends.join(", ")))));
                // The list runs on over both programs, so a library that both link is counted
                // twice in the minimum below. That minimum keeps the test from passing when the
                // parsing finds no entries at all.
                checked << QString::fromUtf8(library);
            }
        }
        // Qt, FFmpeg and the sound libraries at least.
        QVERIFY2(checked.size() >= 10, qPrintable(checked.join(QLatin1Char(' '))));
        // filter matches any part of a name, so "libavcodec.so." accepts whichever major version
        // this system has.
        for (const char* library : {"libQt6Core.so.6", "libmpg123.so.0", "libavcodec.so."})
            QVERIFY2(!checked.filter(QLatin1String(library)).isEmpty(), library);
    }

    void holdsTheProgramItsDataAndNothingElse()
    {
        const QByteArray listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--fsys-tarfile"), m_deb});
        QVERIFY(!listing.isEmpty());
        QProcess tar;
        tar.setProcessEnvironment(toolEnvironment());
        tar.start(QStringLiteral("tar"), {QStringLiteral("-t")});
        tar.write(listing);
        // Ends tar's input once the listing is written, so that tar sees the end of the archive
        // and can exit.
        tar.closeWriteChannel();
        QVERIFY(tar.waitForFinished(30000));
        QStringList files;
        for (const QByteArray& line : tar.readAllStandardOutput().split('\n')) {
            // Directories end in a slash and are left out, as is the empty piece after the last
            // newline; only files are compared.
            if (!line.isEmpty() && !line.endsWith('/'))
                files << QString::fromUtf8(line);
        }
        files.sort();
        QStringList expected = {QStringLiteral("./etc/pam.d/kalmorix-kiosk"),
                                QStringLiteral("./usr/games/kalmorix"),
                                QStringLiteral("./usr/lib/systemd/system/kalmorix-kiosk.service"),
                                QStringLiteral("./usr/lib/systemd/user/kalmorix.service"),
                                QStringLiteral("./usr/lib/sysusers.d/kalmorix.conf"),
                                QStringLiteral("./usr/libexec/kalmorix/kalmorix-render"),
                                QStringLiteral("./usr/share/applications/kalmorix.desktop"),
                                QStringLiteral("./usr/share/icons/hicolor/256x256/apps/kalmorix.png"),
                                QStringLiteral("./usr/share/doc/kalmorix/copyright"),
                                QStringLiteral("./usr/share/doc/kalmorix/changelog.gz"),
                                QStringLiteral("./usr/share/man/man6/kalmorix.6.gz"),
                                QStringLiteral("./usr/share/metainfo/org.example.kalmorix.metainfo.xml")};
        // The data files are read from the source folder, so a new one is expected without a
        // change here. The listing does not go into subfolders: a file installed from one would
        // show up as unexpected.
        const QDir data(qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data"));
        for (const QString& file : data.entryList(QDir::Files))
            expected << QStringLiteral("./usr/share/kalmorix/data/") + file;
        expected.sort();
        QCOMPARE(files, expected);
    }

    // Debian's checker: no error and no warning (informational tags may stay).
    void lintianFindsNoErrorOrWarning()
    {
        // run returns null for a nonzero exit code too; if lintian ends that way over its
        // findings, they are in run's warning and the list below is not reached.
        const QByteArray report = run(QStringLiteral("lintian"), {QStringLiteral("--no-cfg"), m_deb}, QString(), true);
        QVERIFY(!report.isNull());
        QStringList faults;
        for (const QByteArray& line : report.split('\n')) {
            if (line.startsWith("E: ") || line.startsWith("W: "))
                faults << QString::fromUtf8(line);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // DEP-5, with the Expat text of LICENSE word for word.
    void copyrightIsLicenseInDebiansForm()
    {
        const QByteArray copyright = readFile(unpacked("usr/share/doc/kalmorix/copyright"));
        QVERIFY(copyright.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        const QByteArray license = readFile(qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/LICENSE"));
        const QByteArray holderLine = "Copyright (c) 2026 The KALMORIX developers\n\n";
        QVERIFY(license.contains(holderLine));
        QVERIFY(copyright.contains("\nFiles: *\nCopyright: 2026 The KALMORIX developers\nLicense: Expat\n"));
        // The space at the end makes the marker match only a License field with text under it, not
        // the short one in the "Files: *" paragraph, which has no indented line after it.
        const QByteArray marker = "\nLicense: Expat\n ";
        const qsizetype text = copyright.lastIndexOf(marker);
        QVERIFY(text > 0);
        QByteArray body;
        // Starting one character before the marker's end keeps the first line's indent, so every
        // line loses one leading character alike. A line " ." stands for a blank one and becomes
        // just a newline; the empty piece after the last newline is skipped.
        for (const QByteArray& line : copyright.mid(text + marker.size() - 1).split('\n')) {
            if (!line.isEmpty())
                body += (line == " ." ? QByteArray() : line.mid(1)) + '\n';
        }
        QCOMPARE(body, license.mid(license.indexOf(holderLine) + holderLine.size()));
    }

    // A native package's changelog.gz: Debian's format, gzip without a name
    // or a time stamp, the newest entry this version.
    void changelogIsDebiansForm()
    {
        const QString path = unpacked("usr/share/doc/kalmorix/changelog.gz");
        const QByteArray gz = readFile(path);
        // The fixed gzip header is 10 bytes long: the flags are byte 3 and the time stamp bytes 4
        // to 7. The size is checked first so that reading them stays within the array.
        QVERIFY(gz.size() > 10);
        QCOMPARE(gz.mid(4, 4), QByteArray(4, '\0')); // no time stamp
        QCOMPARE(gz.at(3) & 0x08, 0);                 // no file name
        const QByteArray text = run(QStringLiteral("zcat"), {path});
        // The match is at the very start of the text, so raising the version without adding a
        // changelog entry on top fails here.
        QVERIFY2(text.startsWith("kalmorix (" KALMORIX_VERSION ") unstable; urgency=medium\n\n  * "), text);
    }

    void metadataValidates()
    {
        const QString metainfo = unpacked("usr/share/metainfo/org.example.kalmorix.metainfo.xml");
        // Without network access the verdict does not depend on whether the linked pages can be
        // reached. Only the exit code counts; the report's text is not examined.
        const QByteArray report = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"),
                                      QStringLiteral("--no-net"), metainfo}, QString(), true);
        QVERIFY2(!report.isNull(), "appstreamcli validate failed");
        const QByteArray xml = readFile(metainfo);
        QVERIFY(xml.contains("<project_license>MIT</project_license>"));
        QVERIFY(xml.contains("<launchable type=\"desktop-id\">kalmorix.desktop</launchable>"));
        // The tag is left open after the version so that further attributes may follow it.
        QVERIFY(xml.contains("<release version=\"" KALMORIX_VERSION "\""));
        QVERIFY(xml.contains("<content_rating type=\"oars-1.1\"/>"));
    }

    void desktopEntryValidatesAndStartsTheProgram()
    {
        const QString entry = unpacked("usr/share/applications/kalmorix.desktop");
        const QByteArray report = run(QStringLiteral("desktop-file-validate"), {entry}, QString(), true);
        QVERIFY2(report == "", report);
        // Whole lines are compared, so neither a TryExec line nor an Exec line with arguments
        // would do.
        QVERIFY(readFile(entry).split('\n').contains("Exec=/usr/games/kalmorix"));
    }

    // Every option that --help names is on the page as man renders it.
    void manualPageNamesEveryOption()
    {
        const QByteArray help = run(unpacked("usr/games/kalmorix"), {QStringLiteral("--help")});
        QStringList options;
        // The match ends at the first character that is neither a small letter nor a hyphen, so
        // "--name=VALUE" would give "--name".
        static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
        for (const QRegularExpressionMatch& match : option.globalMatch(QString::fromUtf8(help))) {
            if (!options.contains(match.captured()))
                options << match.captured();
        }
        // Without a minimum, a failed --help would leave the list empty and the loop at the end
        // would have nothing to check.
        QVERIFY2(options.size() >= 10, help);
        const QByteArray page = run(QStringLiteral("man"), {QStringLiteral("-l"), unpacked("usr/share/man/man6/kalmorix.6.gz")});
        QVERIFY(page.contains("kalmorix - self-running audio-visual show"));
        // A heading must fill its line from the first column; the same word inside a paragraph
        // does not count.
        for (const char* section : {"SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "DATA", "EXPORT", "EXIT STATUS",
                                    "ENVIRONMENT", "FILES", "EXAMPLES"})
            QVERIFY2(page.contains(QByteArray("\n") + section + '\n'), section);
        for (const char* variable : {"SDL_AUDIODRIVER", "PULSE_LATENCY_MSEC", "QT_QPA_PLATFORM"})
            QVERIFY2(page.contains(variable), variable);
        for (const QString& name : options)
            QVERIFY2(page.contains(name.toUtf8()), qPrintable(name));
    }
};

// The guiless main creates no GUI application, so the test itself needs no display.
QTEST_GUILESS_MAIN(PackageProgramTest)
#include "PackageProgramTest.moc"
