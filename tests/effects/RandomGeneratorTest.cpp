// The one random sequence shared by the noise overlay and the slices: its range,
// its restart from a seed, and the test source that replaces it.
#include "effects/RandomGenerator.h"

#include <QCoreApplication>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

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
    void aFrameTimeDrawsTheSameInEveryProcess();
};

namespace {

// What a frame at `seconds` draws first, as the show under --sync seeds it.
QByteArray drawsFor(double seconds)
{
    RandomGenerator::seed(RandomGenerator::seedFor(seconds));
    QByteArray text;
    for (const int value : draw(40))
        text += QByteArray::number(value) + ' ';
    return text;
}

// The same, drawn by a fresh process (this test run with --draw-for), its
// standard output read through a pipe. Started with fork and exec, as the
// exporter starts its workers: QProcess clones with CLONE_PIDFD, which
// qemu-user 7.2 refuses (EINVAL), and the build's tests run under it for
// another architecture. The child's standard error is the test's.
QByteArray drawsInAnotherProcess(double seconds)
{
    const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    QByteArray option("--draw-for");
    QByteArray time = QByteArray::number(seconds, 'f', 6);
    char* const arguments[] = {const_cast<char*>(program.constData()), option.data(), time.data(), nullptr};
    int out[2];
    if (pipe(out) != 0)
        return QByteArray("no pipe for the child: ") + std::strerror(errno);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execv(arguments[0], arguments);
        _exit(127);
    }
    const int forkError = errno;
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return QByteArray("the child was not started: ") + std::strerror(forkError);
    }
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, int(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child failed (wait status " + QByteArray::number(status) + ")";
    return text;
}

} // namespace

void RandomGeneratorTest::aFrameTimeDrawsTheSameInEveryProcess()
{
    // Seeded elsewhere first, as a show that ran a while has been.
    RandomGenerator::seed(5);
    draw(1000);
    const double frameTime = 73.416;
    const QByteArray here = drawsFor(frameTime);
    QCOMPARE(drawsInAnotherProcess(frameTime), here);
    QCOMPARE(drawsInAnotherProcess(frameTime), here);
    // Another moment, another frame: a millisecond apart draws otherwise.
    QVERIFY(drawsInAnotherProcess(frameTime + 0.001) != here);
    QCOMPARE(RandomGenerator::seedFor(frameTime), 73416000u);
}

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

int main(int argc, char** argv)
{
    // The child of aFrameTimeDrawsTheSameInEveryProcess.
    if (argc == 3 && std::strcmp(argv[1], "--draw-for") == 0) {
        std::fputs(drawsFor(std::atof(argv[2])).constData(), stdout);
        return 0;
    }
    QCoreApplication app(argc, argv);
    RandomGeneratorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RandomGeneratorTest.moc"
