// tools/make-data with the built generator, into a folder of its own: the
// same files as the tree's data/, byte for byte, so the data the Debian
// package makes at build time is the data the show was made with.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// initTestCase() runs make-data once and leaves its result in m_output, which the two comparison
// tests only read; QtTest calls it first and runs no test when it fails. One test compares the
// lists of names, the other the contents, with a row for each file of the tree. The font test
// stands apart: it starts the generator itself, under a font configuration of its own, and expects
// it to fail.
class GeneratedDataTest : public QObject
{
    Q_OBJECT

private:
    // A member, so that the folder outlives initTestCase(); its destructor removes it with the
    // files made.
    QTemporaryDir m_dir;
    QString m_output;

    static QString treeData() { return qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data"); }

    // Sorted by name, so that two folders with the same files give equal lists. Subfolders are
    // left out, and a missing folder gives an empty list.
    static QStringList files(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFileInfo(treeData()).isDir(), "no data/ in the source tree");
        m_output = m_dir.filePath(QStringLiteral("data"));
        QProcess make;
        make.setProcessChannelMode(QProcess::MergedChannels);
        make.start(qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/tools/make-data"),
                   {QStringLiteral("--generator"), QStringLiteral(KALMORIX_MAKEDATA), QStringLiteral("--output"),
                    m_output});
        // The music is synthesised at several times real time; a slow
        // machine under a sanitizer takes minutes.
        const bool finished = make.waitForFinished(280000);
        // A process that could not start also ends up here. The 280 s wait stays under QtTest's
        // default limit of 300 s for a function, so a hang is reported with the log below.
        if (!finished)
            make.kill();
        // Read ahead of both checks, since either one prints it; with the channels merged it holds
        // the error output too.
        const QByteArray log = make.readAll();
        QVERIFY2(finished, log);
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QVERIFY2(make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0, log);
    }

    void makesTheFilesOfTheTree()
    {
        QCOMPARE(files(m_output), files(treeData()));
        // A file missing from both folders would pass the comparison above; the count catches it.
        QCOMPARE(files(m_output).size(), 12);
    }

    void eachFileIsTheTreesToTheByte_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString& name : files(treeData()))
            QTest::newRow(qPrintable(name)) << name;
    }

    void eachFileIsTheTreesToTheByte()
    {
        QFETCH(QString, name);
        QFile made(QDir(m_output).filePath(name));
        QFile tree(QDir(treeData()).filePath(name));
        QVERIFY2(made.open(QIODevice::ReadOnly), qPrintable(made.fileName()));
        QVERIFY(tree.open(QIODevice::ReadOnly));
        const QByteArray a = made.readAll();
        const QByteArray b = tree.readAll();
        // Equal sizes with different hashes point to changed content, different sizes to missing
        // or extra bytes.
        QVERIFY2(a == b, qPrintable(QStringLiteral("%1: %2 bytes (sha256 %3) made, %4 bytes (sha256 %5) in data/")
                                        .arg(name)
                                        .arg(a.size())
                                        .arg(QString::fromLatin1(QCryptographicHash::hash(a, QCryptographicHash::Sha256).toHex()))
                                        .arg(b.size())
                                        .arg(QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex()))));
    }

    // Without a face the art is drawn in, Qt would draw in another: the
    // generator says which is missing and makes nothing.
    void aMissingFontIsSaid_data()
    {
        QTest::addColumn<QStringList>("fonts");
        QTest::addColumn<QByteArray>("said");
        // Two of the three faces are there, so one is named, in the singular; the next row lacks
        // two and expects the plural.
        QTest::newRow("no condensed bold")
            << QStringList{QStringLiteral("DejaVuSans.ttf"), QStringLiteral("DejaVuSans-Bold.ttf")}
            << QByteArray("kalmorix-makedata: the font DejaVu Sans Condensed Bold is not installed (Debian: "
                          "fonts-dejavu-core, fonts-dejavu-extra)\n");
        QTest::newRow("no bold at all")
            << QStringList{QStringLiteral("DejaVuSans.ttf")}
            << QByteArray("kalmorix-makedata: the fonts DejaVu Sans Bold, DejaVu Sans Condensed Bold are not "
                          "installed (Debian: fonts-dejavu-core, fonts-dejavu-extra)\n");
    }

    void aMissingFontIsSaid()
    {
        QFETCH(QStringList, fonts);
        QFETCH(QByteArray, said);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir root(dir.path());
        QVERIFY(root.mkpath(QStringLiteral("fonts")));
        const QDir system(QStringLiteral("/usr/share/fonts/truetype/dejavu"));
        for (const QString& font : fonts)
            QVERIFY2(QFile::copy(system.filePath(font), root.filePath(QStringLiteral("fonts/") + font)),
                     qPrintable(system.filePath(font) + QStringLiteral(" (fonts-dejavu-core)")));
        // The configuration lists just the copied folder, which hides the machine's installed
        // fonts from the generator; the cache stays in the temporary folder as well.
        QFile config(root.filePath(QStringLiteral("fonts.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                    "<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                         .arg(root.filePath(QStringLiteral("fonts")), root.filePath(QStringLiteral("cache")))
                         .toUtf8());
        // Closing flushes the buffered text, which the generator has to find on disk.
        config.close();

        QProcess make;
        // setProcessEnvironment() replaces the whole environment, so the changes are made to a
        // copy of the current one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FONTCONFIG_FILE"), config.fileName());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.path());
        make.setProcessEnvironment(env);
        const QString images = root.filePath(QStringLiteral("data"));
        make.start(QStringLiteral(KALMORIX_MAKEDATA), {QStringLiteral("--images"), images});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitStatus(), QProcess::NormalExit);
        QCOMPARE(make.exitCode(), 1);
        // Compared whole: one further line on standard error, such as a Qt warning, fails the
        // test.
        QCOMPARE(make.readAllStandardError(), said);
        QVERIFY(!QFileInfo::exists(images));
    }
};

QTEST_GUILESS_MAIN(GeneratedDataTest)
#include "GeneratedDataTest.moc"
