// The letterbox: the largest centred 4:3 area of a framebuffer, fitted once per size.
#include "stage/Letterbox.h"

#include <QTest>

class ViewportTest : public QObject
{
    Q_OBJECT

private slots:
    void viewportFor_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("800x600 exact") << 800 << 600 << QRect(0, 0, 800, 600);
        QTest::newRow("1024x768 exact") << 1024 << 768 << QRect(0, 0, 1024, 768);
        QTest::newRow("1280x1024 bars above and below") << 1280 << 1024 << QRect(0, 32, 1280, 960);
        QTest::newRow("1920x1080 bars left and right") << 1920 << 1080 << QRect(240, 0, 1440, 1080);
        QTest::newRow("1366x768 truncates") << 1366 << 768 << QRect(171, 0, 1024, 768);
        QTest::newRow("801x600 half pixel truncates to 0") << 801 << 600 << QRect(0, 0, 800, 600);
        QTest::newRow("800x601 half pixel truncates to 0") << 800 << 601 << QRect(0, 0, 800, 600);
        QTest::newRow("zero height") << 101 << 0 << QRect(50, 0, 0, 0);
        QTest::newRow("zero width") << 0 << 101 << QRect(0, 50, 0, 0);
        QTest::newRow("0x0") << 0 << 0 << QRect(0, 0, 0, 0);
    }

    void viewportFor()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QRect, expected);
        const QRect viewport = Letterbox::viewportFor(w, h);
        // One number at a time, so a failure names the one that is off.
        QCOMPARE(viewport.x(), expected.x());
        QCOMPARE(viewport.y(), expected.y());
        QCOMPARE(viewport.width(), expected.width());
        QCOMPARE(viewport.height(), expected.height());
    }

    // Fitted again only to another size, and then to that size's letterbox.
    void everyFourByThreeSizeFillsTheView()
    {
        // Every size of exactly 4:3, and 16:9 screens of every even height:
        // the view is 4:3 to the pixel, truncated, whatever the machine's
        // floating point (x87's wider registers gave 799 for 800x600).
        for (int unit = 1; unit <= 1024; ++unit)
            QCOMPARE(Letterbox::viewportFor(4 * unit, 3 * unit), QRect(0, 0, 4 * unit, 3 * unit));
        for (int h = 2; h <= 2160; h += 2) {
            const int w = h * 16 / 9;
            const int viewWidth = h * 4 / 3;
            QCOMPARE(Letterbox::viewportFor(w, h), QRect((w - viewWidth) / 2, 0, viewWidth, h));
        }
    }

    void fitsOnceForEachSize()
    {
        Letterbox letterbox;
        QVERIFY(letterbox.fit(QSize(1280, 1024)));
        QCOMPARE(letterbox.viewport(), QRect(0, 32, 1280, 960));
        QVERIFY(!letterbox.fit(QSize(1280, 1024)));
        QVERIFY(letterbox.fit(QSize(1920, 1080)));
        QCOMPARE(letterbox.viewport(), QRect(240, 0, 1440, 1080));
        QCOMPARE(letterbox.deviceSize(), QSize(1920, 1080));
    }
};

QTEST_APPLESS_MAIN(ViewportTest)
#include "ViewportTest.moc"
