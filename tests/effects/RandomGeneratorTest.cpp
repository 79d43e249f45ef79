// The one random sequence shared by the noise overlay and the slices: its range,
// its restart from a seed, and the test source that replaces it.
#include "effects/RandomGenerator.h"

#include <QTest>

#include <algorithm>
#include <vector>

namespace {

std::vector<int> draw(int count)
{
    std::vector<int> values;
    values.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        values.push_back(RandomGenerator::next());
    return values;
}

int fixedValue()
{
    return 777;
}

} // namespace

class RandomGeneratorTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void valuesCoverExactlyZeroTo32767();
    void seedRestartsTheSequence();
    void sourceReplacesTheSequenceUntilCleared();
};

void RandomGeneratorTest::cleanup()
{
    RandomGenerator::setSource(nullptr);
}

void RandomGeneratorTest::valuesCoverExactlyZeroTo32767()
{
    RandomGenerator::seed(7);
    const int count = 200000;
    const unsigned long before = RandomGenerator::drawCount();
    const std::vector<int> values = draw(count);
    QCOMPARE(RandomGenerator::drawCount() - before, (unsigned long)count);

    const auto [lowest, highest] = std::minmax_element(values.begin(), values.end());
    QVERIFY2(*lowest >= 0, QByteArray::number(*lowest).constData());
    QVERIFY2(*highest <= 32767, QByteArray::number(*highest).constData());
    // With this many draws a generator that uses the whole range comes close to
    // both ends; one with a narrower range (a shift too far) would not.
    QVERIFY2(*lowest < 100, QByteArray::number(*lowest).constData());
    QVERIFY2(*highest > 32667, QByteArray::number(*highest).constData());
}

void RandomGeneratorTest::seedRestartsTheSequence()
{
    RandomGenerator::seed(1234);
    const std::vector<int> first = draw(50);
    RandomGenerator::seed(1234);
    QCOMPARE(draw(50), first);
    RandomGenerator::seed(1235);
    QVERIFY(draw(50) != first);
}

void RandomGeneratorTest::sourceReplacesTheSequenceUntilCleared()
{
    RandomGenerator::seed(99);
    const std::vector<int> seeded = draw(10);

    RandomGenerator::seed(99);
    RandomGenerator::setSource(fixedValue);
    const unsigned long before = RandomGenerator::drawCount();
    QCOMPARE(draw(3), std::vector<int>({777, 777, 777}));
    QCOMPARE(RandomGenerator::drawCount() - before, 3ul);

    // The built-in sequence was not advanced while the source stood in for it.
    RandomGenerator::setSource(nullptr);
    QCOMPARE(draw(10), seeded);
}

QTEST_APPLESS_MAIN(RandomGeneratorTest)

#include "RandomGeneratorTest.moc"
