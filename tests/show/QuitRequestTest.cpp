// Quit requests from foreign threads: posted to the main thread's event loop,
// and ignored once the gate is closed.
#include "show/QuitRequest.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Runs the application's event loop until it quits or the guard ends it with 7.
int runEventLoop(int guardMs)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(guardMs);
    return QCoreApplication::exec();
}

} // namespace

class QuitRequestTest : public QObject
{
    Q_OBJECT

private slots:
    void requestFromAnotherThreadQuitsTheEventLoop()
    {
        QuitRequest::open(QCoreApplication::instance());
        std::thread requester;
        QTimer::singleShot(0, [&] { requester = std::thread([] { QuitRequest::post(); }); });
        QCOMPARE(runEventLoop(5000), 0);
        requester.join();
        QuitRequest::close();
    }

    // A request made before the event loop runs (music that ends during
    // start-up) still ends it once it runs.
    void requestBeforeTheEventLoopQuitsItOnceItRuns()
    {
        QuitRequest::open(QCoreApplication::instance());
        std::thread([] { QuitRequest::post(); }).join();
        QCOMPARE(runEventLoop(5000), 0);
        QuitRequest::close();
    }

    void requestAfterCloseDoesNothing()
    {
        QuitRequest::open(QCoreApplication::instance());
        QuitRequest::close();
        std::thread([] { QuitRequest::post(); }).join();
        QCOMPARE(runEventLoop(300), 7);
    }

    void requestsRacingTheCloseAreSafe()
    {
        // Threads keep posting while the main thread closes the gate; with the
        // gate closed nothing they send may reach the loop. Run under TSan too.
        QuitRequest::open(QCoreApplication::instance());
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&stop] {
                while (!stop.load())
                    QuitRequest::post();
            });
        }
        QTest::qSleep(20);
        QuitRequest::close();
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
        // Drop what was posted before the close, then check nothing more comes.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        QCOMPARE(runEventLoop(300), 7);
    }
};

QTEST_GUILESS_MAIN(QuitRequestTest)
#include "QuitRequestTest.moc"
