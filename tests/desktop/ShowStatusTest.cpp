// The line a service manager shows for the show, for each state it can be in.
#include "desktop/service/ShowStatus.h"

#include <QTest>

// Checks the one-line text that ShowStatus::text() builds from its fields, with no window, sound
// or clock involved. Qt Test runs each _data() function first, then calls the slot of the same
// name once per row, so a new case is just a new row. Each call fills a fresh ShowStatus, so no
// state passes between rows. The first table varies play state, screen and sound; the second
// varies the clock fields while the rest stays fixed.
class ShowStatusTest : public QObject
{
    Q_OBJECT

private slots:
    void text_data()
    {
        // Each row below must stream its values in this column order and with these types; the
        // QFETCH names in text() must match too.
        QTest::addColumn<int>("play");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("screenAway");
        QTest::addColumn<QString>("screenNow");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("soundAway");
        QTest::addColumn<QString>("text");
        // Play states travel through the table as int and are cast back in text().
        const int playing = int(ShowStatus::Play::Playing);
        const int paused = int(ShowStatus::Play::Paused);
        // 122 seconds is 2 * 60 + 2, hence 2:02, with the seconds padded to two digits.
        QTest::newRow("playing") << playing << 42 << 122 << "RIGHT" << false << "RIGHT" << "hdmi" << false
                                 << "playing 0:42 of 2:02 on RIGHT, sound on hdmi";
        // Minutes run past 59 without an hours field: 3665 = 61 * 60 + 5 gives 61:05. A length of
        // 0 drops the "of" part, and an empty device name reads as the default output.
        QTest::newRow("over an hour, default output")
            << playing << 3665 << 0 << "DP-1" << false << "DP-1" << "" << false
            << "playing 61:05 on DP-1, sound on the default output";
        // An empty screen name drops the "on" part altogether.
        QTest::newRow("screen not known yet") << playing << 0 << 4 << "" << false << "" << "" << false
                                              << "playing 0:00 of 0:04, sound on the default output";
        QTest::newRow("paused") << paused << 42 << 122 << "RIGHT" << false << "RIGHT" << "hdmi" << false << "paused";
        QTest::newRow("stopped") << int(ShowStatus::Play::Stopped) << 0 << 122 << "RIGHT" << false << "RIGHT"
                                 << "hdmi" << false << "stopped";
        QTest::newRow("ended") << int(ShowStatus::Play::Ended) << 122 << 122 << "RIGHT" << false << "RIGHT"
                               << "hdmi" << false << "ended";
        QTest::newRow("no music") << int(ShowStatus::Play::NoMusic) << 0 << 0 << "RIGHT" << false << "RIGHT" << ""
                                  << false << "no music: still at 0:00 on RIGHT";
        // A lost output replaces the position and screen instead of being appended to them.
        QTest::newRow("sound gone") << playing << 42 << 122 << "RIGHT" << false << "RIGHT" << "hdmi" << true
                                    << "sound output hdmi gone: playing silently";
        QTest::newRow("default sound gone") << playing << 42 << 122 << "RIGHT" << false << "RIGHT" << "" << true
                                            << "default sound output gone: playing silently";
        QTest::newRow("screen gone") << playing << 42 << 122 << "RIGHT" << true << "LEFT" << "hdmi" << false
                                     << "screen RIGHT gone: on LEFT until it is back";
        // With both losses the sound comes first, joined by a semicolon.
        QTest::newRow("both gone") << playing << 42 << 122 << "RIGHT" << true << "LEFT" << "hdmi" << true
                                   << "sound output hdmi gone: playing silently; screen RIGHT gone: on LEFT until it "
                                      "is back";
        // While paused, the state word leads and "playing silently" is left out.
        QTest::newRow("paused, both gone") << paused << 42 << 122 << "RIGHT" << true << "LEFT" << "hdmi" << true
                                           << "paused; sound output hdmi gone; screen RIGHT gone: on LEFT until it "
                                              "is back";
        // An empty screenNow means no substitute screen, so the "on LEFT" part goes.
        QTest::newRow("screen gone, on none") << playing << 42 << 122 << "RIGHT" << true << "" << "hdmi" << false
                                              << "screen RIGHT gone until it is back";
    }

    void text()
    {
        QFETCH(int, play);
        QFETCH(int, position);
        QFETCH(int, length);
        QFETCH(QString, screen);
        QFETCH(bool, screenAway);
        QFETCH(QString, screenNow);
        QFETCH(QString, device);
        QFETCH(bool, soundAway);
        QFETCH(QString, text);
        ShowStatus status;
        status.play = ShowStatus::Play(play);
        status.positionSeconds = position;
        status.lengthSeconds = length;
        status.screen = screen;
        status.screenAway = screenAway;
        status.screenNow = screenNow;
        status.soundDevice = device;
        status.soundAway = soundAway;
        QCOMPARE(status.text(), text);
    }

    // Under --sync the clock's state follows whatever the show says.
    void followingTheClock_data()
    {
        QTest::addColumn<bool>("synchronised");
        QTest::addColumn<double>("error");
        QTest::addColumn<QString>("text");
        // The error is held in seconds and shown in milliseconds: 0.0012 becomes 1.2 ms.
        QTest::newRow("synchronised") << true << 0.0012 << "playing 0:42 of 2:02, sound on hdmi; in step with the "
                                                           "clock (estimated error 1.2 ms)";
        // A negative error stands for no estimate, so the bracketed part is omitted.
        QTest::newRow("error not known") << true << -1.0 << "playing 0:42 of 2:02, sound on hdmi; in step with the "
                                                            "clock";
        // Without synchronisation the error is not shown, even a large one such as 16.0.
        QTest::newRow("not synchronised") << false << 16.0 << "playing 0:42 of 2:02, sound on hdmi; the clock is not "
                                                              "synchronised";
    }

    void followingTheClock()
    {
        QFETCH(bool, synchronised);
        QFETCH(double, error);
        QFETCH(QString, text);
        ShowStatus status;
        // Play state and screen keep their defaults; the expected texts rely on these being
        // Playing and an empty name.
        status.positionSeconds = 42;
        status.lengthSeconds = 122;
        status.soundDevice = QStringLiteral("hdmi");
        status.followsClock = true;
        status.clockSynchronised = synchronised;
        status.clockError = error;
        QCOMPARE(status.text(), text);
    }
};

// No application object is created, which suffices for plain text formatting.
QTEST_APPLESS_MAIN(ShowStatusTest)
#include "ShowStatusTest.moc"
