// Animators without OpenGL: the test sets the frame time and runs the animators
// itself, then reads the effect back from the node's state.
#include "animation/BounceAnimator.h"
#include "animation/ImageMuxAnimator.h"
#include "animation/KvexVisibilityAnimator.h"
#include "animation/RisteAnimator.h"
#include "scene/KvexImageNode.h"
#include "stage/AnimatorRegistry.h"
#include "stage/FrameClock.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

// QCOMPARE on doubles is fuzzy and takes anything below 1e-12 for zero; these
// values must come out bit for bit.
#define COMPARE_EXACT(actual, expected)                                                                   \
    do {                                                                                                  \
        const double actual_ = (actual);                                                                  \
        const double expected_ = (expected);                                                              \
        QVERIFY2(actual_ == expected_, qPrintable(QStringLiteral(#actual " is %1, expected %2")            \
                                                      .arg(actual_, 0, 'g', 17)                           \
                                                      .arg(expected_, 0, 'g', 17)));                      \
    } while (false)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The show's beat, in seconds.
constexpr double kBeat = 0.6309148264984227;

const QString kFirst = QStringLiteral("AnimatorTest.first");
const QString kSecond = QStringLiteral("AnimatorTest.second");
const QString kInitial = QStringLiteral("AnimatorTest.initial");

constexpr double kGuard = 123.25;

// Not a rectangle. Its guard words lie where a rectangle keeps its offset, so
// an animator that skipped the class check would overwrite them.
class GuardedNode : public KvexNode
{
public:
    GuardedNode() { m_guard.fill(kGuard); }
    bool guardIntact() const
    {
        return std::all_of(m_guard.begin(), m_guard.end(), [](double v) { return v == kGuard; });
    }

protected:
    void draw() override {}

private:
    std::array<double, 8> m_guard;
};

// A rectangle but not an image node: its guard words lie where an image node
// keeps its texture.
class GuardedRectNode : public KvexRectNode
{
public:
    GuardedRectNode() { m_guard.fill(kGuard); }
    bool guardIntact() const
    {
        return std::all_of(m_guard.begin(), m_guard.end(), [](double v) { return v == kGuard; });
    }

private:
    std::array<double, 4> m_guard;
};

// Logs its name each time the frame loop runs it.
class RecordingAnimator : public KvexAnimator
{
public:
    RecordingAnimator(KvexNode* node, const char* name, QStringList* log)
        : KvexAnimator(node, name)
        , m_log(log)
    {
    }
    void animate() override { m_log->append(objectName()); }

private:
    QStringList* m_log = nullptr;
};

QStringList registryNames()
{
    QStringList names;
    for (const KvexAnimator* animator : std::as_const(animatorRegistry()))
        names.append(animator->objectName());
    return names;
}

// One frame of the stage's loop without drawing: set the clock, then run every
// registered animator in registry order.
void runFrame(double t)
{
    setFrameTime(t);
    for (KvexAnimator* animator : std::as_const(animatorRegistry()))
        animator->animate();
}

KvexBeatAnimator* makeBeatAnimator(const QString& kind, KvexNode* node)
{
    if (kind == QLatin1String("riste"))
        return new RisteAnimator(node);
    if (kind == QLatin1String("bounce"))
        return new BounceAnimator(node);
    auto* mux = new ImageMuxAnimator(node);
    mux->setImages(qPrintable(kFirst), qPrintable(kSecond));
    return mux;
}

void setBeat(KvexBeatAnimator* animator, double start, double duration, double period, double pulseLength)
{
    animator->setStart(start);
    animator->setDuration(duration);
    animator->setPeriod(period);
    animator->setPulseLength(pulseLength);
}

} // namespace

class AnimatorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void visibilityWindow_data();
    void visibilityWindow();
    void endFollowsStartAndDuration();

    void pulse_data();
    void pulse();
    void showBeat_data();
    void showBeat();

    void shakeAndBounce_data();
    void shakeAndBounce();
    void imageSwitch_data();
    void imageSwitch();
    void wrongNodeClassIsIgnored_data();
    void wrongNodeClassIsIgnored();

    void laterAnimatorWins();
    void registryOrder();
};

void AnimatorTest::initTestCase()
{
    // Three distinct pictures; OpenGL is never made ready in this process, so
    // registering uploads nothing.
    QVERIFY(!KvexTextureManager::isGLReady());
    const std::pair<QString, QRgb> pictures[] = {
        {kFirst, qRgb(255, 0, 0)}, {kSecond, qRgb(0, 255, 0)}, {kInitial, qRgb(0, 0, 255)}};
    for (const auto& [name, colour] : pictures) {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(colour);
        QVERIFY(KvexTextureManager::add(new KvexTexture(image, name), false));
    }
}

void AnimatorTest::init()
{
    // Every test destroys its nodes, so each starts from an empty registry.
    QVERIFY(animatorRegistry().isEmpty());
}

void AnimatorTest::visibilityWindow_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("t");
    QTest::addColumn<bool>("visible");

    const double start = 20.189;
    const double duration = 29.661;
    const double end = duration + start; // 49.85
    QTest::newRow("at start") << start << duration << start << true;
    QTest::newRow("just before start") << start << duration << std::nextafter(start, -kInf) << false;
    QTest::newRow("inside") << start << duration << 30.0 << true;
    QTest::newRow("at computed end 49.85") << start << duration << 49.85 << true;
    QTest::newRow("just after end") << start << duration << std::nextafter(end, kInf) << false;
    QTest::newRow("NaN") << start << duration << kNaN << false;

    QTest::newRow("default window at 0") << 0.0 << 0.0 << 0.0 << true;
    QTest::newRow("default window just after 0") << 0.0 << 0.0 << std::nextafter(0.0, 1.0) << false;
    QTest::newRow("default window just before 0") << 0.0 << 0.0 << std::nextafter(0.0, -1.0) << false;
    QTest::newRow("default window NaN") << 0.0 << 0.0 << kNaN << false;

    QTest::newRow("zero duration at start") << 5.0 << 0.0 << 5.0 << true;
    QTest::newRow("zero duration just after") << 5.0 << 0.0 << std::nextafter(5.0, kInf) << false;
    QTest::newRow("negative duration at start") << 5.0 << -1.0 << 5.0 << false;
    QTest::newRow("negative duration at end") << 5.0 << -1.0 << 4.0 << false;
    QTest::newRow("negative duration between") << 5.0 << -1.0 << 4.5 << false;
}

void AnimatorTest::visibilityWindow()
{
    QFETCH(double, start);
    QFETCH(double, duration);
    QFETCH(double, t);
    QFETCH(bool, visible);

    KvexRectNode node;
    auto* animator = new KvexVisibilityAnimator(&node);
    if (start != 0.0 || duration != 0.0) {
        animator->setStart(start);
        animator->setDuration(duration);
    }
    // Start from the opposite state so the animator has to set the flag.
    node.setVisible(!visible);
    setFrameTime(t);
    animator->animate();
    QCOMPARE(node.isVisible(), visible);
}

void AnimatorTest::endFollowsStartAndDuration()
{
    KvexRectNode node;
    auto* animator = new KvexVisibilityAnimator(&node);
    COMPARE_EXACT(animator->end(), 0.0);

    animator->setStart(20.189);
    animator->setDuration(29.661);
    COMPARE_EXACT(animator->end(), 49.85);

    // Moving the start moves the end with it: nothing is cached.
    animator->setStart(1.0);
    COMPARE_EXACT(animator->end(), 30.661);
    setFrameTime(49.85);
    animator->animate();
    QVERIFY(!node.isVisible());
    setFrameTime(30.661);
    animator->animate();
    QVERIFY(node.isVisible());

    animator->setDuration(-1.0);
    COMPARE_EXACT(animator->end(), 0.0);
}

void AnimatorTest::pulse_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("period");
    QTest::addColumn<double>("pulseLength");
    QTest::addColumn<double>("t");
    // The pulse must lie in [low, high]; equal bounds ask for that exact value.
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    // Defaults (period 1, pulse length 0.1), start 0, duration 10 for every row.
    const auto exact = [](const char* name, double t, double value) {
        QTest::newRow(name) << 0.0 << 1.0 << 0.1 << t << value << value;
    };
    exact("at start, a beat", 0.0, 0.0);
    exact("just after start", std::nextafter(0.0, 1.0), 1.0);
    exact("half way down", 0.05, 0.5);
    exact("at pulse length", 0.1, 0.0);
    QTest::newRow("just before pulse length")
        << 0.0 << 1.0 << 0.1 << std::nextafter(0.1, 0.0) << std::nextafter(0.0, 1.0) << 1e-12;
    exact("between pulses", 0.5, 0.0);
    exact("second beat", 1.0, 1.0);
    exact("last beat inside", 9.0, 1.0);
    exact("at end, a beat", 10.0, 0.0);
    exact("after end, a beat", 11.0, 0.0);
    exact("before start", -0.95, 0.0);
    exact("NaN", kNaN, 0.0);

    QTest::newRow("later start, beat") << 3.0 << 2.0 << 1.0 << 7.0 << 1.0 << 1.0;
    QTest::newRow("later start, half way") << 3.0 << 2.0 << 1.0 << 7.5 << 0.5 << 0.5;
    QTest::newRow("later start, resting") << 3.0 << 2.0 << 1.0 << 8.5 << 0.0 << 0.0;
}

void AnimatorTest::pulse()
{
    QFETCH(double, start);
    QFETCH(double, period);
    QFETCH(double, pulseLength);
    QFETCH(double, t);
    QFETCH(double, low);
    QFETCH(double, high);

    KvexRectNode node;
    auto* animator = new BounceAnimator(&node);
    setBeat(animator, start, 10.0, period, pulseLength);
    setFrameTime(t);
    const double p = animator->pulse();
    if (low == high)
        COMPARE_EXACT(p, low);
    else
        QVERIFY2(low <= p && p <= high, qPrintable(QString::number(p, 'g', 17)));
}

void AnimatorTest::showBeat_data()
{
    QTest::addColumn<int>("beat");
    QTest::addColumn<double>("fraction");

    for (int beat : {0, 1, 9, 12, 15, 150}) {
        for (double fraction : {0.02, 0.3, 0.48, 0.52, 0.7, 0.98})
            QTest::addRow("beat %d + %g", beat, fraction) << beat << fraction;
    }
}

void AnimatorTest::showBeat()
{
    QFETCH(int, beat);
    QFETCH(double, fraction);

    // The show's image switch: the pulse is as long as the beat, so it is a
    // sawtooth and the first image holds for the first half of every beat.
    KvexImageNode node;
    auto* mux = new ImageMuxAnimator(&node);
    mux->setImages(qPrintable(kFirst), qPrintable(kSecond));
    setBeat(mux, 20.089, 100.0, kBeat, kBeat);

    setFrameTime(20.089 + (beat + fraction) * kBeat);
    const double p = mux->pulse();
    QVERIFY2(std::abs(p - (1.0 - fraction)) < 1e-9, qPrintable(QString::number(p, 'g', 17)));
    mux->animate();
    QVERIFY(node.texture());
    QCOMPARE(node.texture()->name(), fraction < 0.5 ? kFirst : kSecond);
}

void AnimatorTest::shakeAndBounce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<bool>("exact");

    // Start 0, period 1, pulse length 0.1: the pulse is exactly 1 at whole
    // seconds and exactly 0.5 at t = 0.05.
    QTest::newRow("riste at beat") << "riste" << 1.0 << 0.0 << 0.019828811368823827 << false;
    QTest::newRow("riste at later beat") << "riste" << 7.0 << 0.0 << 0.019828811368823827 << false;
    QTest::newRow("riste half way") << "riste" << 0.05 << -0.0024424114150088023 << -0.022304301633036233
                                    << false;
    QTest::newRow("riste resting") << "riste" << 0.5 << 0.0 << 0.0 << true;
    QTest::newRow("riste at end") << "riste" << 10.0 << 0.0 << 0.0 << true;
    QTest::newRow("bounce at beat") << "bounce" << 1.0 << 0.0 << -0.1 << true;
    QTest::newRow("bounce half way") << "bounce" << 0.05 << 0.0 << -0.05 << true;
    QTest::newRow("bounce resting") << "bounce" << 0.5 << 0.0 << 0.0 << true;
    QTest::newRow("bounce before start") << "bounce" << -1.0 << 0.0 << 0.0 << true;
}

void AnimatorTest::shakeAndBounce()
{
    QFETCH(QString, kind);
    QFETCH(double, t);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(bool, exact);

    KvexRectNode node;
    KvexBeatAnimator* animator = makeBeatAnimator(kind, &node);
    setBeat(animator, 0.0, 10.0, 1.0, 0.1);
    // A stale offset must be replaced, also by (0, 0) between pulses.
    node.setOffset(0.3, 0.4);
    setFrameTime(t);
    animator->animate();
    if (exact) {
        COMPARE_EXACT(node.offsetX(), x);
        COMPARE_EXACT(node.offsetY(), y);
    } else {
        QCOMPARE(node.offsetX(), x);
        QCOMPARE(node.offsetY(), y);
    }
}

void AnimatorTest::imageSwitch_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("pulse");
    QTest::addColumn<QString>("shown");

    // Start 0, duration 10, period 2, pulse length 1: the pulse is 1 - t at
    // 0 < t <= 1, exactly.
    const QByteArray first = kFirst.toLatin1();
    const QByteArray second = kSecond.toLatin1();
    const double aboveHalf = std::nextafter(0.5, 1.0);
    QTest::newRow("pulse exactly 0.5") << first << second << 0.5 << 0.5 << kSecond;
    QTest::newRow("pulse just above 0.5") << first << second << 1.0 - aboveHalf << aboveHalf << kFirst;
    QTest::newRow("beat") << first << second << 2.0 << 1.0 << kFirst;
    QTest::newRow("resting") << first << second << 1.5 << 0.0 << kSecond;
    QTest::newRow("at start") << first << second << 0.0 << 0.0 << kSecond;
    QTest::newRow("before start") << first << second << -1.0 << 0.0 << kSecond;

    const QByteArray missing1("AnimatorTest.missing1");
    const QByteArray missing2("AnimatorTest.missing2");
    QTest::newRow("unregistered first") << missing1 << second << 2.0 << 1.0 << kInitial;
    QTest::newRow("unregistered second") << first << missing2 << 1.5 << 0.0 << kInitial;
    // Null names: setImages() is not called.
    QTest::newRow("null names, beat") << QByteArray() << QByteArray() << 2.0 << 1.0 << kInitial;
    QTest::newRow("null names, resting") << QByteArray() << QByteArray() << 1.5 << 0.0 << kInitial;
}

void AnimatorTest::imageSwitch()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(double, t);
    QFETCH(double, pulse);
    QFETCH(QString, shown);

    KvexImageNode node;
    node.setTexture(KvexTextureManager::find(kInitial));
    auto* mux = new ImageMuxAnimator(&node);
    if (!first.isNull())
        mux->setImages(first.constData(), second.constData());
    setBeat(mux, 0.0, 10.0, 2.0, 1.0);

    setFrameTime(t);
    COMPARE_EXACT(mux->pulse(), pulse);
    mux->animate();
    QVERIFY(node.texture());
    QCOMPARE(node.texture()->name(), shown);

    // Every frame sets the texture again; that must not change its count.
    const int count = node.texture()->refCount();
    mux->animate();
    QCOMPARE(node.texture()->name(), shown);
    QCOMPARE(node.texture()->refCount(), count);
}

void AnimatorTest::wrongNodeClassIsIgnored_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("riste on a plain node") << "riste";
    QTest::newRow("bounce on a plain node") << "bounce";
    QTest::newRow("image switch on a rectangle") << "mux";
}

void AnimatorTest::wrongNodeClassIsIgnored()
{
    QFETCH(QString, kind);

    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    GuardedNode plain;
    GuardedRectNode rect;
    KvexNode* node = kind == QLatin1String("mux") ? static_cast<KvexNode*>(&rect) : &plain;
    node->setColor(0.25, 0.5, 0.75);
    KvexBeatAnimator* animator = makeBeatAnimator(kind, node);
    setBeat(animator, 0.0, 10.0, 1.0, 0.1);

    // At a beat, where each kind would change its node.
    setFrameTime(1.0);
    QCOMPARE(animator->pulse(), 1.0);
    animator->animate();

    QVERIFY(plain.guardIntact());
    QVERIFY(rect.guardIntact());
    COMPARE_EXACT(rect.offsetX(), 0.0);
    COMPARE_EXACT(rect.offsetY(), 0.0);
    QVERIFY(node->isVisible());
    QCOMPARE(node->red(), 0.25);
    QCOMPARE(node->green(), 0.5);
    QCOMPARE(node->blue(), 0.75);
}

void AnimatorTest::laterAnimatorWins()
{
    // Two windows that disagree: whichever was made later decides.
    KvexRectNode shown;
    auto* early = new KvexVisibilityAnimator(&shown);
    early->setStart(0.0);
    early->setDuration(1.0);
    auto* late = new KvexVisibilityAnimator(&shown);
    late->setStart(2.0);
    late->setDuration(1.0);
    runFrame(0.5);
    QVERIFY(!shown.isVisible());
    runFrame(2.5);
    QVERIFY(shown.isVisible());

    // Bounce made first, shake second: at a beat the shake's offset stays.
    KvexRectNode shaken;
    setBeat(new BounceAnimator(&shaken), 0.0, 10.0, 1.0, 0.1);
    setBeat(new RisteAnimator(&shaken), 0.0, 10.0, 1.0, 0.1);
    runFrame(1.0);
    COMPARE_EXACT(shaken.offsetX(), 0.0);
    QCOMPARE(shaken.offsetY(), 0.019828811368823827);
}

void AnimatorTest::registryOrder()
{
    QStringList log;
    auto a = std::make_unique<KvexRectNode>();
    auto b = std::make_unique<KvexRectNode>();
    auto c = std::make_unique<KvexRectNode>();

    // Construction order, not node order, decides.
    new RecordingAnimator(a.get(), "a1", &log);
    QPointer<KvexAnimator> b1 = new RecordingAnimator(b.get(), "b1", &log);
    new RecordingAnimator(c.get(), "c1", &log);
    auto* a2 = new RecordingAnimator(a.get(), "a2", &log);
    QPointer<KvexAnimator> b2 = new RecordingAnimator(b.get(), "b2", &log);
    new RecordingAnimator(c.get(), "c2", &log);
    const QStringList all{"a1", "b1", "c1", "a2", "b2", "c2"};
    QCOMPARE(registryNames(), all);
    runFrame(0.0);
    QCOMPARE(log, all);

    // Destroying a node in the middle takes its animators along and out of
    // the registry; the rest keep their relative order.
    b.reset();
    QVERIFY(b1.isNull());
    QVERIFY(b2.isNull());
    QCOMPARE(registryNames(), QStringList({"a1", "c1", "a2", "c2"}));
    log.clear();
    runFrame(0.0);
    QCOMPARE(log, QStringList({"a1", "c1", "a2", "c2"}));

    // Deleting an animator directly takes it out as well.
    delete a2;
    log.clear();
    runFrame(0.0);
    QCOMPARE(log, QStringList({"a1", "c1", "c2"}));

    // A new animator joins at the end, whatever its node.
    new RecordingAnimator(a.get(), "a3", &log);
    log.clear();
    runFrame(0.0);
    QCOMPARE(log, QStringList({"a1", "c1", "c2", "a3"}));

    a.reset();
    c.reset();
    QVERIFY(animatorRegistry().isEmpty());
}

QTEST_MAIN(AnimatorTest)

#include "AnimatorTest.moc"
