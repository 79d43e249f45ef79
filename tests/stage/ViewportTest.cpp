// The letterbox: the largest centred 4:3 area of a framebuffer, fitted once per size.
#include "stage/Letterbox.h"

#include <QTest>

#include <cmath>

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
        // The full height gives a width of 1080 * 4 / 3 = 1440, leaving (1920 - 1440) / 2 = 240 on
        // the left.
        QTest::newRow("1920x1080 bars left and right") << 1920 << 1080 << QRect(240, 0, 1440, 1080);
        QTest::newRow("1366x768 truncates") << 1366 << 768 << QRect(171, 0, 1024, 768);
        // One spare column halves to 0, so the view starts at the edge and the column is left on
        // the right.
        QTest::newRow("801x600 half pixel truncates to 0") << 801 << 600 << QRect(0, 0, 800, 600);
        QTest::newRow("800x601 half pixel truncates to 0") << 800 << 601 << QRect(0, 0, 800, 600);
        // An empty view is still centred: 101 / 2 truncates to 50, and nothing divides by the zero
        // side.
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

    // A tile of a wall: the wall's letterbox cut to the tile, in the tile's
    // pixels from its bottom left, and the part of the 1 x 0.75 view shown
    // there (left, top, right, bottom; y from the top).
    void tileViewFor_data()
    {
        QTest::addColumn<QSize>("tile");
        QTest::addColumn<QList<int>>("wall"); // columns, rows, column, row, bezelX, bezelY
        QTest::addColumn<QRect>("viewport");
        QTest::addColumn<QList<double>>("area");
        using I = QList<int>;
        using D = QList<double>;
        QTest::newRow("one screen") << QSize(800, 600) << I{1, 1, 0, 0, 0, 0} << QRect(0, 0, 800, 600)
                                    << D{0, 0, 1, 0.75};
        QTest::newRow("one wide screen") << QSize(1920, 1080) << I{1, 1, 0, 0, 0, 0} << QRect(240, 0, 1440, 1080)
                                         << D{0, 0, 1, 0.75};
        QTest::newRow("left of two") << QSize(640, 480) << I{2, 1, 0, 0, 0, 0} << QRect(320, 0, 320, 480)
                                     << D{0, 0, 0.5, 0.75};
        QTest::newRow("right of two") << QSize(640, 480) << I{2, 1, 1, 0, 0, 0} << QRect(0, 0, 320, 480)
                                      << D{0.5, 0, 1, 0.75};
        // 40 pixels behind the frames: the wall is 1320 wide, its 640-pixel
        // letterbox from 340; 40/640 of the view is hidden.
        QTest::newRow("left of two, bezel") << QSize(640, 480) << I{2, 1, 0, 0, 40, 0} << QRect(340, 0, 300, 480)
                                            << D{0, 0, 0.46875, 0.75};
        QTest::newRow("right of two, bezel") << QSize(640, 480) << I{2, 1, 1, 0, 40, 0} << QRect(0, 0, 300, 480)
                                             << D{0.53125, 0, 1, 0.75};
        QTest::newRow("top left of four") << QSize(400, 300) << I{2, 2, 0, 0, 0, 0} << QRect(0, 0, 400, 300)
                                          << D{0, 0, 0.5, 0.375};
        QTest::newRow("bottom right of four") << QSize(400, 300) << I{2, 2, 1, 1, 0, 0} << QRect(0, 0, 400, 300)
                                              << D{0.5, 0.375, 1, 0.75};
        QTest::newRow("bars only") << QSize(400, 300) << I{3, 1, 0, 0, 0, 0} << QRect() << D{0, 0, 0, 0};
        QTest::newRow("middle of three") << QSize(400, 300) << I{3, 1, 1, 0, 0, 0} << QRect(0, 0, 400, 300)
                                         << D{0, 0, 1, 0.75};
        // A column of two, 20 pixels between: the wall is 400x620, its
        // letterbox 300 high from 160 up; the bezel hides 0.35 to 0.4.
        QTest::newRow("top of a column, bezel") << QSize(400, 300) << I{1, 2, 0, 0, 0, 20} << QRect(0, 0, 400, 140)
                                                << D{0, 0, 1, 0.35};
        QTest::newRow("bottom of a column, bezel") << QSize(400, 300) << I{1, 2, 0, 1, 0, 20}
                                                   << QRect(0, 160, 400, 140) << D{0, 0.4, 1, 0.75};
    }

    void tileViewFor()
    {
        QFETCH(QSize, tile);
        QFETCH(QList<int>, wall);
        QFETCH(QRect, viewport);
        QFETCH(QList<double>, area);
        WallTile tileOf;
        tileOf.columns = wall[0];
        tileOf.rows = wall[1];
        tileOf.column = wall[2];
        tileOf.row = wall[3];
        tileOf.bezelX = wall[4];
        tileOf.bezelY = wall[5];
        const TileView view = Letterbox::tileViewFor(tile, tileOf);
        QCOMPARE(view.viewport, viewport);
        const double epsilon = 1e-12;
        QVERIFY2(std::abs(view.area.left() - area[0]) < epsilon, qPrintable(QString::number(view.area.left())));
        QVERIFY2(std::abs(view.area.top() - area[1]) < epsilon, qPrintable(QString::number(view.area.top())));
        QVERIFY2(std::abs(view.area.right() - area[2]) < epsilon, qPrintable(QString::number(view.area.right())));
        QVERIFY2(std::abs(view.area.bottom() - area[3]) < epsilon, qPrintable(QString::number(view.area.bottom())));
        // A wall of one is the plain letterbox, to the bit.
        if (tileOf.isWhole()) {
            QCOMPARE(view.viewport, Letterbox::viewportFor(tile.width(), tile.height()));
            QCOMPARE(view.area, QRectF(0.0, 0.0, 1.0, 0.75));
        }
    }

    // Another tile fits again even at the same size.
    void aNewWallFitsAgain()
    {
        Letterbox letterbox;
        QVERIFY(letterbox.fit(QSize(640, 480)));
        QCOMPARE(letterbox.viewport(), QRect(0, 0, 640, 480));
        WallTile wall;
        wall.columns = 2;
        wall.column = 1;
        letterbox.setWall(wall);
        QVERIFY(letterbox.fit(QSize(640, 480)));
        QCOMPARE(letterbox.viewport(), QRect(0, 0, 320, 480));
        QVERIFY(!letterbox.fit(QSize(640, 480)));
        letterbox.setWall(wall);
        QVERIFY(!letterbox.fit(QSize(640, 480)));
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
