// Whether the program may start Qt's window platform, from the environment it
// is given; a wrong "yes" means Qt's abort, a wrong "no" a show that never runs.
#include "programs/DisplayCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Runs tables of inputs through DisplayCheck's functions and compares each answer with the
// expected one. Each slot is paired with a _data slot of the same name; QTest calls the test once
// per row, and QFETCH takes the row's values by column name. canShow is tested in two forms: one
// is handed its four values, the other takes the command line and reads this process's
// environment. The two temporary folders are shared by both and must exist before any row runs,
// which initTestCase sees to.
class DisplayCheckTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_withSocket;
    QTemporaryDir m_withoutSocket;

private slots:
    void initTestCase()
    {
        // A failure here makes QTest skip all the test functions, so none runs with an unusable
        // folder.
        QVERIFY(m_withSocket.isValid() && m_withoutSocket.isValid());
        // Only its name matters to the check.
        QFile socket(m_withSocket.filePath(QStringLiteral("wayland-0")));
        // Opening for writing is what creates the file; it stays empty and is closed when the
        // QFile goes out of scope.
        QVERIFY(socket.open(QIODevice::WriteOnly));
    }

    // Values are streamed in the order of the columns: platform, display, wayland,
    // runtimeHasSocket, expected. A new column needs a value in every row.
    void canShow_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<bool>("runtimeHasSocket");
        QTest::addColumn<bool>("expected");

        QTest::newRow("nothing at all") << QByteArray() << QByteArray() << QByteArray() << false << false;
        QTest::newRow("X11") << QByteArray() << QByteArray(":0") << QByteArray() << false << true;
        // The name alone is enough: the answer is yes although the runtime folder holds no
        // wayland-1.
        QTest::newRow("Wayland") << QByteArray() << QByteArray() << QByteArray("wayland-1") << false << true;
        // Same answer as with no platform at all. Taking the blanks for a platform that needs no
        // display, as offscreen does, would give a yes.
        QTest::newRow("blank platform is unforced") << QByteArray("  ") << QByteArray() << QByteArray() << false
                                                    << false;
        // A Wayland display is there, but it is of no use to a forced xcb.
        QTest::newRow("xcb forced, no DISPLAY") << QByteArray("xcb") << QByteArray() << QByteArray("wayland-1")
                                                << false << false;
        // What follows the colon is options; only the name before it decides which display is
        // needed.
        QTest::newRow("xcb forced with options") << QByteArray("xcb:nomitshm") << QByteArray(":1") << QByteArray()
                                                 << false << true;
        // The mirror of the xcb row: DISPLAY is set, but forced wayland has neither a name nor a
        // socket.
        QTest::newRow("wayland forced, no WAYLAND_DISPLAY")
            << QByteArray("wayland") << QByteArray(":0") << QByteArray() << false << false;
        // Without WAYLAND_DISPLAY a Wayland client tries wayland-0 in the runtime folder. This is
        // the one row that uses the folder with that entry.
        QTest::newRow("wayland forced, default socket there")
            << QByteArray("wayland") << QByteArray() << QByteArray() << true << true;
        QTest::newRow("wayland-egl forced") << QByteArray("wayland-egl") << QByteArray() << QByteArray("w")
                                            << false << true;
        // Platforms are tried in turn: wayland has nothing to connect to, xcb has :0, and one that
        // works is enough.
        QTest::newRow("fallback list, second works") << QByteArray("wayland;xcb") << QByteArray(":0")
                                                     << QByteArray() << false << true;
        QTest::newRow("fallback list, none works") << QByteArray("wayland;xcb") << QByteArray() << QByteArray()
                                                   << false << false;
        // The inputs are those of the first row except for the platform, so the yes comes from the
        // platform alone.
        QTest::newRow("offscreen needs no display") << QByteArray("offscreen") << QByteArray() << QByteArray()
                                                    << false << true;
        QTest::newRow("eglfs needs no display") << QByteArray("eglfs") << QByteArray() << QByteArray() << false
                                                << true;
    }

    void canShow()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(bool, runtimeHasSocket);
        QFETCH(bool, expected);
        // encodeName gives the path as bytes, the form in which an environment variable holds it.
        const QByteArray runtime = QFile::encodeName(runtimeHasSocket ? m_withSocket.path() : m_withoutSocket.path());
        QCOMPARE(DisplayCheck::canShow(platform, display, wayland, runtime), expected);
    }

    void platformArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("none") << QStringList{"kalmorix", "--windowed"} << QByteArray();
        QTest::newRow("-platform") << QStringList{"kalmorix", "-platform", "offscreen"} << QByteArray("offscreen");
        // Both spellings are accepted, and the later one counts: xcb is given first, wayland last.
        QTest::newRow("--platform, the last wins")
            << QStringList{"kalmorix", "--platform", "xcb", "--windowed", "-platform", "wayland"}
            << QByteArray("wayland");
        // The option is the last argument, so there is no value after it to read; the answer is
        // empty.
        QTest::newRow("without a value") << QStringList{"kalmorix", "-platform"} << QByteArray();
        // The first argument is the program's name and not an option; if it were looked at, the
        // answer would be "x".
        QTest::newRow("the program's own name") << QStringList{"-platform", "x"} << QByteArray();
    }

    void platformArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, expected);
        QCOMPARE(DisplayCheck::platformArgument(arguments), expected);
    }

    // Qt's xcb platform opens the display of its -display option, as
    // DISPLAY would name it.
    void displayArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("none") << QStringList{"kalmorix", "--windowed"} << QByteArray();
        QTest::newRow("-display") << QStringList{"kalmorix", "-display", ":200"} << QByteArray(":200");
        QTest::newRow("--display, the last wins")
            << QStringList{"kalmorix", "--display", ":1", "--windowed", "-display", "host:2.0"}
            << QByteArray("host:2.0");
        QTest::newRow("without a value") << QStringList{"kalmorix", "-display"} << QByteArray();
        // A display set inside the platform's own options is not reported; only a separate
        // -display argument is.
        QTest::newRow("not the platform's options") << QStringList{"kalmorix", "-platform", "xcb:display=:3"}
                                                    << QByteArray();
    }

    void displayArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, expected);
        QCOMPARE(DisplayCheck::displayArgument(arguments), expected);
    }

    // This process's own environment, with neither DISPLAY nor
    // WAYLAND_DISPLAY: Qt's -display option is a display for xcb, and only
    // for xcb.
    void canShowWithDisplayArgument_data()
    {
        // qpaPlatform is the value put into QT_QPA_PLATFORM for the row.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("qpaPlatform");
        QTest::addColumn<bool>("expected");
        QTest::newRow("nothing") << QStringList{"kalmorix", "--windowed"} << QByteArray() << false;
        QTest::newRow("-display") << QStringList{"kalmorix", "--windowed", "-display", ":200"} << QByteArray()
                                  << true;
        QTest::newRow("--display") << QStringList{"kalmorix", "--display", ":200"} << QByteArray() << true;
        QTest::newRow("-display, -platform xcb") << QStringList{"kalmorix", "-platform", "xcb", "-display", ":200"}
                                                 << QByteArray() << true;
        QTest::newRow("-display, QT_QPA_PLATFORM=xcb") << QStringList{"kalmorix", "-display", ":200"}
                                                       << QByteArray("xcb") << true;
        QTest::newRow("-display without a value") << QStringList{"kalmorix", "-display"} << QByteArray() << false;
        // The :200 is given, but a forced wayland cannot use it.
        QTest::newRow("-display, -platform wayland")
            << QStringList{"kalmorix", "-platform", "wayland", "-display", ":200"} << QByteArray() << false;
    }

    // Changes the environment of the test process itself, so it must be put back before anything
    // can leave the function. That is why the result is kept and compared last: a failing QCOMPARE
    // returns at once and would skip the restoring.
    void canShowWithDisplayArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, qpaPlatform);
        QFETCH(bool, expected);
        const QByteArray names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"};
        // Runs parallel to names, index by index; a null entry marks a variable that was not set.
        QList<QByteArray> saved;
        for (const QByteArray& name : names)
            saved << (qEnvironmentVariableIsSet(name.constData()) ? qgetenv(name.constData()) : QByteArray());
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        // Set even when empty, to replace a platform inherited from whoever runs the tests: an
        // inherited offscreen would turn every no into a yes.
        qputenv("QT_QPA_PLATFORM", qpaPlatform);
        // With the real runtime folder, a running Wayland session's socket could change the
        // answers.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_withoutSocket.path()));
        const bool result = DisplayCheck::canShow(arguments);
        for (int i = 0; i < saved.size(); ++i) {
            if (saved[i].isNull())
                qunsetenv(names[i].constData());
            else
                qputenv(names[i].constData(), saved[i]);
        }
        QCOMPARE(result, expected);
    }

    // An empty expected value means that nothing is forced and Qt chooses for itself.
    void platformToForce_data()
    {
        QTest::addColumn<QByteArray>("platform");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("only Wayland: force it") << QByteArray() << QByteArray() << QByteArray("wayland-0")
                                                << QByteArray("wayland");
        QTest::newRow("both: Qt's choice") << QByteArray() << QByteArray(":0") << QByteArray("wayland-0")
                                           << QByteArray();
        QTest::newRow("only X11: Qt's choice") << QByteArray() << QByteArray(":0") << QByteArray() << QByteArray();
        // Only a Wayland display is there, yet the platform already asked for is not overridden.
        QTest::newRow("user's choice stays") << QByteArray("xcb") << QByteArray() << QByteArray("wayland-0")
                                             << QByteArray();
    }

    void platformToForce()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, expected);
        QCOMPARE(DisplayCheck::platformToForce(platform, display, wayland), expected);
    }
};

// Uses a QCoreApplication, so no window platform is loaded and the test itself needs no display.
QTEST_GUILESS_MAIN(DisplayCheckTest)
#include "DisplayCheckTest.moc"
