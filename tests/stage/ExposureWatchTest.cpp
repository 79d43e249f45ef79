// The exposure watch on a real X11 window: seen while mapped, not while
// hidden, and a followed window that is destroyed is simply gone.
#include "stage/ExposureWatch.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

// Shows, hides and destroys real windows and checks what ExposureWatch then reports through
// isSeen(), window() and seenChanged. Each test makes its own windows and watch, so they share no
// state. Exposure changes arrive through the event loop, so the tests wait for them instead of
// checking at once.
class ExposureWatchTest : public QObject
{
    Q_OBJECT

private slots:
    void followsTheWindowsExposure()
    {
        QWindow window;
        window.resize(200, 150);
        ExposureWatch watch;
        QSignalSpy changes(&watch, &ExposureWatch::seenChanged);
        watch.watch(&window);
        QCOMPARE(watch.window(), &window);
        QVERIFY(watch.isSeen());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!watch.isSeen(), 10000);
        // One change, not two: the watch already said seen before the first show(), so only the
        // hide flips it.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.last().at(0).toBool(), false);

        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(watch.isSeen(), 10000);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.last().at(0).toBool(), true);
    }

    void aDestroyedWindowIsLetGo()
    {
        ExposureWatch watch;
        auto first = std::make_unique<QWindow>();
        first->resize(200, 150);
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        watch.watch(first.get());
        // The watch outlives the window it follows here, so its pointer must be cleared by the
        // destruction itself.
        first.reset();
        QCOMPARE(watch.window(), nullptr);

        // Following the next one touches nothing of the one gone.
        QWindow second;
        second.resize(200, 150);
        watch.watch(&second);
        QCOMPARE(watch.window(), &second);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        second.hide();
        // Seen is also the answer before any show, so only the hide proves the second window is
        // followed.
        QTRY_VERIFY_WITH_TIMEOUT(!watch.isSeen(), 10000);
    }

    void otherWindowsAreNotFollowed()
    {
        QWindow followed;
        followed.resize(200, 150);
        followed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&followed));
        ExposureWatch watch;
        watch.watch(&followed);
        QWindow other;
        other.resize(200, 150);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.hide();
        // Waits on the other window itself, as the watch should give no sign to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(!other.isExposed(), 10000);
        QVERIFY(watch.isSeen());
    }
};

QTEST_MAIN(ExposureWatchTest)
#include "ExposureWatchTest.moc"
