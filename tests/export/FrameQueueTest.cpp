// The bounded queue between drawing and encoding, across two real threads:
// order, the bound, and an abort that wakes either side. Runs under TSan too.
#include "export/FrameQueue.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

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

    void abortWakesBothSides()
    {
        // The drawing side waits for a buffer while the encoder has failed.
        FrameQueue full(1, 4);
        FrameQueue::Frame* only = full.acquire();
        QVERIFY(only);
        std::thread producer([&] { QVERIFY(full.acquire() == nullptr); });
        full.abort();
        producer.join();
        // The encoder waits for a frame when the drawing side is interrupted.
        FrameQueue empty(2, 4);
        std::thread consumer([&] { QVERIFY(empty.pop() == nullptr); });
        empty.abort();
        consumer.join();
        QVERIFY(empty.aborted());
    }

};

QTEST_GUILESS_MAIN(FrameQueueTest)
#include "FrameQueueTest.moc"
