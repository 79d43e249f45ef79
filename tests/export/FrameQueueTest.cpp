// The bounded queue between drawing and encoding, across two real threads:
// order, the bound, and an abort that wakes either side. Runs under TSan too.
#include "export/media/FrameQueue.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

class FrameQueueTest : public QObject
{
    Q_OBJECT

private slots:
    void queueHandsFramesOverInOrderAndBounded()
    {
        constexpr int kFrames = 200;
        constexpr int kCapacity = 3;
        FrameQueue queue(kCapacity, 16);
        std::atomic<int> inFlight{0};
        std::atomic<int> mostInFlight{0};
        std::vector<int> received;
        std::thread consumer([&] {
            while (FrameQueue::Frame* frame = queue.pop()) {
                received.push_back((*frame)[0] | ((*frame)[1] << 8));
                --inFlight;
                queue.release(frame);
            }
        });
        for (int n = 0; n < kFrames; ++n) {
            FrameQueue::Frame* frame = queue.acquire();
            QVERIFY(frame);
            QCOMPARE(int(frame->size()), 16);
            (*frame)[0] = static_cast<unsigned char>(n & 0xff);
            (*frame)[1] = static_cast<unsigned char>(n >> 8);
            const int now = ++inFlight;
            mostInFlight = std::max(mostInFlight.load(), now);
            queue.push(frame);
        }
        queue.finish();
        consumer.join();
        QCOMPARE(int(received.size()), kFrames);
        for (int n = 0; n < kFrames; ++n)
            QCOMPARE(received[size_t(n)], n);
        QVERIFY(mostInFlight <= kCapacity);
        QVERIFY(!queue.aborted());
    }

    void abortWakesBothSides_data()
    {
        QTest::addColumn<bool>("producer");
        // The drawing side waits for a buffer while the encoder has failed.
        QTest::newRow("drawing side waits for a buffer") << true;
        // The encoder waits for a frame when the drawing side is interrupted.
        QTest::newRow("encoder waits for a frame") << false;
    }

    void abortWakesBothSides()
    {
        QFETCH(bool, producer);
        // On the heap, and the worker detached if the test gives up early: a
        // worker that never wakes keeps using them.
        struct Shared
        {
            explicit Shared(int capacity) : queue(capacity, 4) {}
            FrameQueue queue;
            std::atomic<long> tid{0};
            // 1: woke with null, 0: woke with a frame.
            std::atomic<int> result{-1};
        };
        auto* shared = new Shared(producer ? 1 : 2);
        if (producer)
            QVERIFY(shared->queue.acquire());
        std::thread worker([shared, producer] {
            shared->tid = long(syscall(SYS_gettid));
            FrameQueue::Frame* frame = producer ? shared->queue.acquire() : shared->queue.pop();
            shared->result = frame == nullptr ? 1 : 0;
        });
        const auto giveUp = qScopeGuard([&worker] {
            if (worker.joinable())
                worker.detach();
        });
        // Abort only once the worker sleeps in the kernel inside the queue's
        // wait: an abort that came first would pass whether or not it wakes anyone.
        QTRY_VERIFY_WITH_TIMEOUT(shared->tid.load() != 0 && sleepsOnAFutex(shared->tid.load()), 30000);
        QCOMPARE(shared->result.load(), -1);
        shared->queue.abort();
        QTRY_VERIFY_WITH_TIMEOUT(shared->result.load() != -1, 30000);
        worker.join();
        QCOMPARE(shared->result.load(), 1);
        QVERIFY(shared->queue.aborted());
        delete shared;
    }

private:
    // The system call a thread is blocked in, as the kernel shows it
    // ("running" when it is not blocked).
    static QByteArray blockedIn(long tid)
    {
        QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll().split(' ').value(0).trimmed();
    }

    // The call a thread waiting on a condition variable sleeps in, as the
    // kernel shows it: futex(2), by this machine's number, or by the host's
    // when an emulator (qemu-user) runs the test, whose kernel sees the
    // emulator's own futex. Learnt from a thread that surely waits.
    static QByteArray conditionWaitCall()
    {
        std::mutex mutex;
        std::condition_variable woken;
        bool done = false;
        std::atomic<long> tid{0};
        std::thread waiter([&] {
            tid = long(syscall(SYS_gettid));
            std::unique_lock<std::mutex> lock(mutex);
            woken.wait(lock, [&] { return done; });
        });
        QByteArray call;
        for (int tries = 0; tries < 3000 && (call.isEmpty() || call == "running"); ++tries) {
            QTest::qWait(10);
            if (tid.load() != 0)
                call = blockedIn(tid.load());
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        woken.notify_all();
        waiter.join();
        return call;
    }

    // True when the thread is blocked in futex(2), the call a condition variable sleeps in.
    static bool sleepsOnAFutex(long tid)
    {
        static const QByteArray futex = conditionWaitCall();
        return !futex.isEmpty() && futex != "running" && blockedIn(tid) == futex;
    }
};

QTEST_GUILESS_MAIN(FrameQueueTest)
#include "FrameQueueTest.moc"
