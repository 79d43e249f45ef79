// Where the show finds its files, and the reason it gives for music it
// cannot play, on real folders and files.
#include "show/DataFolder.h"
#include "show/MusicFileProblem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Each check runs over one temporary folder that initTestCase() fills once, before the other
// slots, and that they only read. QTest calls a slot ending in _data first, then runs its namesake
// once per row, with QFETCH picking up the columns by name. The expected values are the exact
// strings, so a change of wording in a reason fails here too.
class DataFilesTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Only joins the names and does not look at the disk, so it also serves for files that must
    // not exist.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Creates or truncates the file. The folder it lies in must exist already, so mkpath() comes
    // first for nested names.
    bool write(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private slots:
    void initTestCase()
    {
        // A failed check here makes QTest skip the test slots, so none runs on a half-filled
        // folder.
        QVERIFY(m_dir.isValid());
        // work/ has data/; bare/ has none, or a plain file called data.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("work/data")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("bare")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("filenamed")));
        QVERIFY(write(QStringLiteral("filenamed/data"), "not a folder"));
        // A folder whose name ends like a music file, so the name alone cannot settle the matter.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("a directory.mp3")));
        QVERIFY(write(QStringLiteral("empty.mp3"), QByteArray()));
        // 32 bytes 40 times over, 1280 in all, opening with the ID3 marker that tagged MP3 files
        // begin with.
        QVERIFY(write(QStringLiteral("text.mp3"), QByteArray("ID3 is not enough: this is text\n").repeated(40)));
        QVERIFY(write(QStringLiteral("locked.mp3"), QByteArray(4000, 'x')));
        QVERIFY(QFile::setPermissions(path(QStringLiteral("locked.mp3")), QFileDevice::WriteOwner));
        // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait
        // forever.
        QCOMPARE(mkfifo(QFile::encodeName(path(QStringLiteral("pipe.mp3"))).constData(), 0600), 0);
        // The target comes first, then the link. The target is never created.
        QVERIFY(QFile::link(path(QStringLiteral("nowhere.mp3")), path(QStringLiteral("dangling.mp3"))));
    }

    void locate_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("workingDir");
        QTest::addColumn<QString>("applicationDir");
        QTest::addColumn<QString>("expected");

        QTest::newRow("--data wins over ./data") << QStringLiteral("/srv/show") << path(QStringLiteral("work"))
                                                 << QStringLiteral("/opt/k/bin") << QStringLiteral("/srv/show");
        QTest::newRow("--data, relative, kept as given")
            << QStringLiteral("../mine") << path(QStringLiteral("bare")) << QStringLiteral("/usr/bin")
            << QStringLiteral("../mine");
        // A null string stands for no --data. The answer is the relative "data", not the full path
        // of the folder found.
        QTest::newRow("./data as before") << QString() << path(QStringLiteral("work")) << QStringLiteral("/usr/bin")
                                          << QStringLiteral("data");
        // The last part of the application folder gives way to share/games/kalmorix: /usr/bin
        // leads to /usr, then /usr/share/games/kalmorix.
        QTest::newRow("no ./data: installed, /usr")
            << QString() << path(QStringLiteral("bare")) << QStringLiteral("/usr/bin")
            << QStringLiteral("/usr/share/games/kalmorix");
        QTest::newRow("a file named data is no folder")
            << QString() << path(QStringLiteral("filenamed")) << QStringLiteral("/usr/local/bin")
            << QStringLiteral("/usr/local/share/games/kalmorix");
        QTest::newRow("relocated install") << QString() << path(QStringLiteral("bare"))
                                           << QStringLiteral("/home/u/apps/kx/bin")
                                           << QStringLiteral("/home/u/apps/kx/share/games/kalmorix");
    }

    void locate()
    {
        QFETCH(QString, given);
        QFETCH(QString, workingDir);
        QFETCH(QString, applicationDir);
        QFETCH(QString, expected);
        QCOMPARE(DataFolder::locate(given, workingDir, applicationDir), expected);
    }

    void problemWithGiven_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("problem");
        // An empty problem means there is nothing to complain about.
        QTest::newRow("not given") << QString() << QString();
        QTest::newRow("a folder") << QStringLiteral("work/data") << QString();
        QTest::newRow("missing") << QStringLiteral("work/nosuch") << QStringLiteral("no such folder");
        QTest::newRow("a file") << QStringLiteral("empty.mp3") << QStringLiteral("not a folder");
    }

    void problemWithGiven()
    {
        QFETCH(QString, given);
        QFETCH(QString, problem);
        // An empty name must stay empty: path() would turn it into the temporary folder itself,
        // which exists, and the row would no longer test a missing option.
        QCOMPARE(DataFolder::problemWithGiven(given.isEmpty() ? given : path(given)), problem);
    }

    void filePath_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("relative, as the show always read it") << QStringLiteral("data")
                                                              << QStringLiteral("data/bg.jpg");
        // The slash already there must not be doubled.
        QTest::newRow("absolute with a trailing slash") << QStringLiteral("/srv/show/")
                                                        << QStringLiteral("/srv/show/bg.jpg");
        QTest::newRow("spaces") << QStringLiteral("/my data") << QStringLiteral("/my data/bg.jpg");
    }

    void filePath()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(DataFolder::filePath(folder, "bg.jpg"), expected);
    }

    void musicReason_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QStringLiteral("nosuch.mp3") << QStringLiteral("no such file");
        QTest::newRow("missing folder on the way") << QStringLiteral("nosuch/x.mp3") << QStringLiteral("no such file");
        // Here a plain file stands where a folder is needed. The system reports that with a
        // different error than a missing name, yet the reason must read the same.
        QTest::newRow("below a file") << QStringLiteral("empty.mp3/x.mp3") << QStringLiteral("no such file");
        QTest::newRow("dangling link") << QStringLiteral("dangling.mp3") << QStringLiteral("no such file");
        QTest::newRow("directory") << QStringLiteral("a directory.mp3") << QStringLiteral("not a regular file");
        QTest::newRow("named pipe") << QStringLiteral("pipe.mp3") << QStringLiteral("not a regular file");
        QTest::newRow("empty") << QStringLiteral("empty.mp3") << QStringLiteral("empty file");
        QTest::newRow("text") << QStringLiteral("text.mp3") << QStringLiteral("not MPEG audio");
        QTest::newRow("unreadable") << QStringLiteral("locked.mp3")
                                    << QStringLiteral("cannot be read (Permission denied)");
    }

    void musicReason()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        // The skip ends this row only; the other rows still run.
        if (file == QLatin1String("locked.mp3") && geteuid() == 0)
            QSKIP("running as root, which reads files whatever their permissions say");
        QCOMPARE(MusicFileProblem::reason(path(file)), reason);
    }

    void musicMessageNamesTheFile()
    {
        // The path is relative to the working directory and appears in the message as given. The
        // file must not exist there, since the reason is part of the expected text.
        QCOMPARE(MusicFileProblem::message(QStringLiteral("data/gorvakdritt.mp3")),
                 QStringLiteral("Gorvak::openMusic(): cannot play \"data/gorvakdritt.mp3\": no such file."));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(DataFilesTest)
#include "DataFilesTest.moc"
