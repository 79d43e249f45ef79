// The drawing workers' shared memory: every slot's picture lies inside what
// is mapped, and a memory larger than the machine addresses is refused with
// its reason rather than made too small (a 32-bit size_t wraps the largest
// frames of many workers into a small memory the pictures run past).
#include "export/draw/SharedFrames.h"

#include <QTest>

#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

class SharedFramesTest : public QObject
{
    Q_OBJECT

private slots:
    void everyPictureLiesInTheMemory_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("slotCount");
        QTest::newRow("2x2, one worker, one slot") << QSize(2, 2) << 1 << 1;
        QTest::newRow("642x362, 3 workers, 2 slots") << QSize(642, 362) << 3 << 2;
        QTest::newRow("1280x720, 8 workers, 3 slots") << QSize(1280, 720) << 8 << 3;
    }

    void everyPictureLiesInTheMemory()
    {
        QFETCH(QSize, size);
        QFETCH(int, jobs);
        QFETCH(int, slotCount);
        SharedFrames frames;
        QString error;
        QVERIFY2(frames.create(size, jobs, slotCount, &error), qPrintable(error));
        const uint64_t yuv = uint64_t(size.width()) * uint64_t(size.height()) * 3 / 2;
        QCOMPARE(uint64_t(frames.pictureBytes()), yuv);
        // The memory's own size, as a worker sees it.
        SharedFrames attached;
        QVERIFY2(attached.attach(dup(frames.descriptor()), &error), qPrintable(error));
        struct stat status = {};
        QCOMPARE(fstat(frames.descriptor(), &status), 0);
        const auto* start = reinterpret_cast<const uint8_t*>(frames.header());
        const uint8_t* end = start + status.st_size;
        const uint8_t* previousEnd = start;
        for (int w = 0; w < jobs; ++w) {
            for (int s = 0; s < slotCount; ++s) {
                const uint8_t* picture = frames.picture(w, s);
                QVERIFY(picture >= previousEnd);
                QVERIFY(picture + frames.pictureBytes() <= end);
                previousEnd = picture + frames.pictureBytes();
            }
        }
    }

    void memoryLargerThanTheMachineAddressesIsRefused()
    {
        // The largest frames (yuv420p: 384 MiB each) for 64 workers of 3
        // slots: 72 GiB. A 64-bit machine would make it (and take the memory).
        if (sizeof(size_t) >= 8)
            QSKIP("a 64-bit machine addresses 72 GiB");
        SharedFrames frames;
        QString error;
        QVERIFY(!frames.create(QSize(16384, 16384), 64, 3, &error));
        QCOMPARE(error, QStringLiteral("cannot make the workers' memory: 16384x16384 frames for 64 workers are more "
                                       "than this machine can address"));
    }
};

QTEST_GUILESS_MAIN(SharedFramesTest)
#include "SharedFramesTest.moc"
