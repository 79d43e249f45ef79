// The quantum learnt from the read indices of timing reports: regular cycles,
// reports that fall in the same cycle or skip one, a flush, a new stream, and
// a quantum that changes.
#include "sound/ReadQuantum.h"

#include <QtTest>

#include <vector>

Q_DECLARE_METATYPE(std::vector<qint64>)

class ReadQuantumTest : public QObject
{
    Q_OBJECT

private slots:
    void estimate_data()
    {
        QTest::addColumn<std::vector<qint64>>("reads");
        QTest::addColumn<qint64>("expected");
        // 1882 frames: a 2048-frame quantum at 48 kHz, read at 44.1 kHz.
        QTest::newRow("no report") << std::vector<qint64>{} << qint64(0);
        QTest::newRow("one report") << std::vector<qint64>{1882} << qint64(0);
        QTest::newRow("standing still") << std::vector<qint64>{0, 0, 0} << qint64(0);
        QTest::newRow("every cycle") << std::vector<qint64>{0, 1882, 3764, 5646} << qint64(1882);
        QTest::newRow("same cycle twice, a cycle skipped")
            << std::vector<qint64>{0, 0, 3764, 3764, 5646, 9410} << qint64(1882);
        QTest::newRow("only skipped cycles") << std::vector<qint64>{0, 3764, 7528} << qint64(3764);
        QTest::newRow("flushed back, then on") << std::vector<qint64>{9000, 9256, 100, 356} << qint64(256);
        QTest::newRow("a jump longer than any quantum")
            << std::vector<qint64>{0, 256, 100000, 100256} << qint64(256);
        // Desktops change the quantum with what their streams ask for.
        QTest::newRow("grown: the small steps age out")
            << std::vector<qint64>{0,     256,   512,   2394,  4276,  6158,  8040,  9922,  11804, 13686,
                                   15568, 17450, 19332, 21214, 23096, 24978, 26860, 28742, 30624}
            << qint64(1882);
        QTest::newRow("shrunk: at once") << std::vector<qint64>{0, 1882, 3764, 4020} << qint64(256);
    }

    void estimate()
    {
        QFETCH(std::vector<qint64>, reads);
        QFETCH(qint64, expected);
        ReadQuantum quantum;
        qint64 got = 0;
        for (qint64 read : reads)
            got = quantum.observe(read);
        QCOMPARE(got, expected);
        QCOMPARE(quantum.frames(), expected);
    }

    void newStreamStartsAfresh()
    {
        ReadQuantum quantum;
        quantum.observe(0);
        quantum.observe(1882);
        QCOMPARE(quantum.frames(), qint64(1882));
        quantum.reset();
        QCOMPARE(quantum.frames(), qint64(0));
        // The new stream's index starts at 0: no step from the old one's.
        QCOMPARE(quantum.observe(256), qint64(0));
        QCOMPARE(quantum.observe(512), qint64(256));
    }
};

QTEST_APPLESS_MAIN(ReadQuantumTest)
#include "ReadQuantumTest.moc"
