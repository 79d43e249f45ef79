// The show as built: its scene, its timeline on a clock the test sets, and
// rendered frames compared with reference images.
#include "support/GLTest.h"
#include "support/ReferenceFrames.h"

#include "animation/BounceAnimator.h"
#include "animation/ImageMuxAnimator.h"
#include "animation/KvexVisibilityAnimator.h"
#include "animation/RisteAnimator.h"
#include "effects/Background.h"
#include "effects/BeatSlicerAnimator.h"
#include "effects/Noise.h"
#include "effects/RandomGenerator.h"
#include "effects/Slice.h"
#include "effects/SpectrumAnalyzer.h"
#include "show/Gorvak.h"
#include "show/Transport.h"
#include "show/ShowCues.h"
#include "show/ShowFiles.h"
#include "sound/SoundSeams.h"
#include "stage/AnimatorRegistry.h"
#include "stage/FrameClock.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

// The show with its music clock replaced by a position the test sets.
class ClockedShow : public Gorvak
{
public:
    explicit ClockedShow(Transport* transport)
        : Gorvak(QStringLiteral("data"), 0.0, transport)
    {
    }
    // Goes through the show's own conversion instead of dividing by 1000 here, so a test position
    // lands on the same side of a window edge as a music position of the same milliseconds.
    double currentTime() override { return clockFromMilliseconds(m_milliseconds); }
    void setPosition(int milliseconds) { m_milliseconds = milliseconds; }

    // The position has to be set before the grab, because grabbing renders the frame it returns.
    QImage frameAtMilliseconds(int milliseconds)
    {
        setPosition(milliseconds);
        return grabFramebuffer();
    }

private:
    int m_milliseconds = 0;
};

// Comes from the environment because initTestCase moves the working directory to a temporary
// folder, after which a relative path no longer leads to the sources.
QString sourceDir()
{
    return qEnvironmentVariable("KALMORIX_SOURCE_DIR");
}

// Empty both for a node that is no image node and for an image node without a texture, so an empty
// name in kNodeRows covers either case. The slice rows expect a name, so a Slice must also cast to
// KvexImageNode.
QString textureName(KvexNode* node)
{
    auto* image = dynamic_cast<KvexImageNode*>(node);
    return image && image->texture() ? image->texture()->name() : QString();
}

// The scene's nodes in drawing order: one row a node.
struct NodeRow
{
    const char* row;
    const char* kind;
    const char* texture;
    // Left, top, right, bottom. Compared only for nodes that cast to KvexRectNode; the others
    // leave it empty.
    QList<double> rect;
    const char* objectName;
};

// The position in this table, counted from 1, is the node number used by the animator rows and the
// visibility lists below. Inserting or moving a node shifts those numbers too, as well as the
// fixed indexes for the background, the band and the spectrum.
const NodeRow kNodeRows[] = {
    {"1 background", "Background", "", {0, 0, 1, 0.75}, ""},
    {"2 flash", "KvexImageNode", "gorvak1", {0.13, 0, 0.87, 1.0}, ""},
    {"3 zub", "KvexImageNode", "zub", {0.1, 0.15, 1.0, 1.05}, ""},
    {"4 band", "KvexImageNode", "", {0, 0.3, 1.0, 0.55}, "gorvak_linux"},
    {"5 logo", "KvexImageNode", "kalmorix", {0, 0.3, 1.0, 0.55}, ""},
    {"6 star", "KvexImageNode", "stjerne", {0.03, 0.03, 0.18, 0.18}, ""},
    {"7 slices", "Slice", "tuxschmux", {0.2, 0.1, 0.8, 0.7}, ""},
    {"8 slices", "Slice", "tuxschmux", {0.2, 0.1, 0.8, 0.7}, ""},
    {"9 spectrum", "SpectrumAnalyzer", "", {}, ""},
    {"10 noise", "Noise", "", {}, ""},
};

} // namespace

// One show is built in initTestCase and shared by every test, so its position, textures and window
// size carry over from one test to the next. Each test that depends on the time therefore sets the
// position itself before it reads anything.
class ShowGLTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_workDir;
    // Declared before m_show, which is handed its address: members are destroyed in reverse order,
    // so the show goes first.
    Transport m_transport;
    std::unique_ptr<ClockedShow> m_show;
    // Borrowed pointers to children of m_show, which deletes them. They dangle once the show is
    // reset.
    QList<KvexNode*> m_nodes;

private slots:
    // Qt Test calls this after every data row, not just after every function, so an error is
    // reported close to the row that raised it.
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase()
    {
        // The show reads data/ relative to the working directory: give it our
        // images and music, and no sound output (this process never starts
        // one), so the music cannot play and the clock is the test's alone.
        QVERIFY(m_workDir.isValid());
        QDir source(sourceDir() + QStringLiteral("/data"));
        QVERIFY(QDir(m_workDir.path()).mkpath(QStringLiteral("data")));
        const QStringList images = source.entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg")}, QDir::Files);
        // Catches a picture added or removed without changing the count in ShowFiles. Both sides
        // are cast because QCOMPARE wants one type.
        QCOMPARE(qsizetype(images.size()), qsizetype(ShowFiles::kPictureCount));
        for (const QString& file : images + QStringList{QLatin1String(ShowFiles::kMusic)})
            QVERIFY(QFile::copy(source.filePath(file), m_workDir.filePath(QStringLiteral("data/") + file)));
        // Must happen before the show is constructed, since it is given the relative path "data".
        QVERIFY(QDir::setCurrent(m_workDir.path()));

        // A stream that would not start is said once, and leaves no stream.
        QTest::ignoreMessage(QtWarningMsg,
                             "Gorvak::openMusic(): cannot play \"data/gorvakdritt.mp3\": no sound output is open.");
        // The expected warning is registered before construction so that it is already awaited
        // when it comes. Qt Test also fails the function if a registered message never arrives.
        m_show = std::make_unique<ClockedShow>(&m_transport);
        QVERIFY(!m_transport.hasMusic());
        QVERIFY(!m_transport.isPlaying());
        // QObject keeps children in the order they were added, so this list is the order of
        // construction: m_nodes[0] is node 1. Children of other kinds are passed over.
        for (QObject* child : m_show->children()) {
            if (auto* node = qobject_cast<KvexNode*>(child))
                m_nodes << node;
        }
    }

    void cleanupTestCase()
    {
        sound::setSpectrumOverride(nullptr);
        RandomGenerator::setSource(nullptr);
        // Ends the show while the transport and the working folder still exist, instead of leaving
        // it to the destruction of the test object.
        m_show.reset();
    }

    void nodesAreBuiltInDrawingOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("texture");
        QTest::addColumn<QList<double>>("rect");
        QTest::addColumn<QString>("objectName");

        int index = 0;
        for (const NodeRow& node : kNodeRows) {
            // The index counts from 0 while the row's name counts from 1: "9 spectrum" gets index
            // 8.
            QTest::newRow(node.row) << index++ << QString::fromLatin1(node.kind) << QString::fromLatin1(node.texture)
                                    << node.rect << QString::fromLatin1(node.objectName);
        }
    }

    void nodesAreBuiltInDrawingOrder()
    {
        QFETCH(int, index);
        QFETCH(QString, kind);
        QFETCH(QString, texture);
        QFETCH(QList<double>, rect);
        QFETCH(QString, objectName);

        // As many nodes in the scene as rows here.
        QCOMPARE(m_nodes.size(), qsizetype(std::size(kNodeRows)));
        KvexNode* node = m_nodes[index];
        // typeid on the dereferenced pointer gives the exact class, so a Slice does not pass for
        // the KvexImageNode it casts to, and the order of the tests below does not matter.
        const std::type_info& type = typeid(*node);
        const QString actualKind = type == typeid(Background) ? "Background"
            : type == typeid(KvexImageNode)                   ? "KvexImageNode"
            : type == typeid(Slice)                           ? "Slice"
            : type == typeid(SpectrumAnalyzer)                ? "SpectrumAnalyzer"
            : type == typeid(Noise)                           ? "Noise"
                                                              : "other";
        QCOMPARE(actualKind, kind);
        // className() names the nearest class that has Q_OBJECT, which is KvexNode for all of
        // them. That is why the kind above is taken from typeid.
        QCOMPARE(QString::fromLatin1(node->metaObject()->className()), QStringLiteral("KvexNode"));
        QCOMPARE(node->objectName(), objectName);
        if (index != 0) // the background picks its texture while drawing
            QCOMPARE(textureName(node), texture);
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        if (auto* rectNode = dynamic_cast<KvexRectNode*>(node)) {
            QCOMPARE((QList<double>{rectNode->left(), rectNode->top(), rectNode->right(), rectNode->bottom()}), rect);
            QCOMPARE(rectNode->offsetX(), 0.0);
        }
        if (auto* slice = dynamic_cast<Slice*>(node))
            QCOMPARE(slice->sliceCount(), 48);
        // Index 8 is node 9, the only one not drawn at full colour and opacity: red and blue are 0
        // and alpha is 0.33.
        const bool spectrum = index == 8;
        QCOMPARE(node->red(), spectrum ? 0.0 : 1.0);
        QCOMPARE(node->blue(), spectrum ? 0.0 : 1.0);
        QCOMPARE(node->alpha(), spectrum ? 0.33 : 1.0);
    }

    void animatorsAreBuiltInRunningOrder()
    {
        // Which animator gets which cue; the cues' values themselves (start,
        // duration, end, beat) are pinned in ShowCuesTest.
        using namespace ShowCues;
        struct Row
        {
            // A reference, because type_info cannot be copied. The objects typeid refers to live
            // until the program ends.
            const std::type_info& type;
            // Counted from 1 as in kNodeRows, hence the - 1 at each lookup.
            int node;
            Window window;
            // This and pulseLength are compared only for animators that cast to KvexBeatAnimator;
            // the visibility rows leave both at 0.
            double period;
            double pulseLength;
        };
        // Nodes 4 to 8 have two animators each, one for visibility and one for motion or images,
        // with separate windows. The band's images switch from 20.089 on, though it is shown only
        // from 25.286 to 30.014.
        const Row rows[] = {
            {typeid(KvexVisibilityAnimator), 1, kScene, 0, 0},
            {typeid(KvexVisibilityAnimator), 3, kFirstPicture, 0, 0},
            {typeid(KvexVisibilityAnimator), 2, kHitFlash, 0, 0},
            {typeid(ImageMuxAnimator), 4, kFromDrop, kBeat, kBeat},
            {typeid(KvexVisibilityAnimator), 4, kBand, 0, 0},
            {typeid(KvexVisibilityAnimator), 5, kLogo, 0, 0},
            {typeid(BounceAnimator), 5, kHalfBeatMotion, kHalfBeat, 0.2},
            {typeid(RisteAnimator), 6, kHalfBeatMotion, kHalfBeat, 0.2},
            {typeid(BeatSlicerAnimator), 7, kFromDrop, kBeat, 0.2},
            {typeid(KvexVisibilityAnimator), 7, kFirstSlices, 0, 0},
            {typeid(BeatSlicerAnimator), 8, kFromDrop, kBeat, 0.2},
            {typeid(KvexVisibilityAnimator), 8, kSecondSlices, 0, 0},
            {typeid(KvexVisibilityAnimator), 6, kScene, 0, 0},
            {typeid(KvexVisibilityAnimator), 9, kFromDrop, 0, 0},
            {typeid(KvexVisibilityAnimator), 10, kScene, 0, 0},
        };
        const QList<KvexAnimator*>& registry = animatorRegistry();
        // Has to come before the loop, which indexes rows by the registry's positions.
        QCOMPARE(registry.size(), qsizetype(std::size(rows)));
        for (qsizetype i = 0; i < registry.size(); ++i) {
            const Row& row = rows[i];
            KvexAnimator* animator = registry[i];
            const QByteArray where = "animator " + QByteArray::number(i + 1);
            QVERIFY2(typeid(*animator) == row.type, where);
            QVERIFY2(animator->node() == m_nodes[row.node - 1], where);
            // The node is also the QObject parent, so deleting a node deletes its animators.
            QVERIFY2(animator->parent() == m_nodes[row.node - 1], where);
            // Compared with == because QCOMPARE would accept a slightly different double, and
            // window edges are exact.
            QVERIFY2(animator->start() == row.window.start, where);
            QVERIFY2(animator->duration() == row.window.duration, where);
            QVERIFY2(animator->end() == row.window.start + row.window.duration, where);
            if (auto* beatAnimator = dynamic_cast<KvexBeatAnimator*>(animator)) {
                QVERIFY2(beatAnimator->period() == row.period, where);
                QVERIFY2(beatAnimator->pulseLength() == row.pulseLength, where);
            }
        }
        // Index 3 is the fourth row above, the only ImageMuxAnimator.
        auto* mux = dynamic_cast<ImageMuxAnimator*>(registry[3]);
        QVERIFY(mux);
        QCOMPARE(mux->firstImage(), QStringLiteral("gorvak"));
        QCOMPARE(mux->secondImage(), QStringLiteral("linux"));
    }

    void clockIsMillisecondsTimesAThousandth_data()
    {
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<double>("expected");
        QTest::newRow("0") << 0 << 0.0;
        QTest::newRow("15827") << 15827 << 15.827;
        // Multiplying by a thousandth can land just above the decimal value. Here it puts the
        // clock past the first picture's end at 24.653, while 30014 gives 30.014 exactly.
        QTest::newRow("24653") << 24653 << 24.653000000000002;
        QTest::newRow("30014") << 30014 << 30.014;
        QTest::newRow("35160") << 35160 << 35.160000000000004;
        QTest::newRow("20089") << 20089 << 20.089000000000002;
    }

    void clockIsMillisecondsTimesAThousandth()
    {
        QFETCH(int, milliseconds);
        QFETCH(double, expected);
        QCOMPARE(Gorvak::clockFromMilliseconds(milliseconds), expected);
    }

    // Both edges of a window belong to it: at 30014 the clock is exactly 30.014, so the band,
    // which ends there, and the logo, which starts there, are both visible. At 35160 the clock is
    // 35.160000000000004, just past the logo's end at 35.16, so only the slices show; the first
    // picture is gone at 24653 for the same reason.
    void visibleNodesFollowTheTimeline_data()
    {
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<QList<int>>("visible");
        using V = QList<int>;
        QTest::newRow("start: nothing") << 0 << V{};
        QTest::newRow("15826: before the flash") << 15826 << V{};
        QTest::newRow("15827: flash") << 15827 << V{2};
        QTest::newRow("16282: flash still") << 16282 << V{2};
        QTest::newRow("16283: flash over") << 16283 << V{};
        QTest::newRow("20089: spectrum") << 20089 << V{9};
        QTest::newRow("20189: scene in") << 20189 << V{1, 3, 6, 9, 10};
        QTest::newRow("24652: zub still") << 24652 << V{1, 3, 6, 9, 10};
        QTest::newRow("24653: zub gone") << 24653 << V{1, 6, 9, 10};
        QTest::newRow("25286: band") << 25286 << V{1, 4, 6, 9, 10};
        QTest::newRow("30014: band and logo") << 30014 << V{1, 4, 5, 6, 9, 10};
        QTest::newRow("35160: logo gone, slices") << 35160 << V{1, 6, 7, 9, 10};
        QTest::newRow("44723: slices end") << 44723 << V{1, 6, 7, 9, 10};
        // From here to 45399 neither slice node is visible; the background switches at 45.062
        // falls inside this gap.
        QTest::newRow("44724: gap") << 44724 << V{1, 6, 9, 10};
        QTest::newRow("45400: second slices") << 45400 << V{1, 6, 8, 9, 10};
        QTest::newRow("49850: last frame of the scene") << 49850 << V{1, 6, 8, 9, 10};
        QTest::newRow("49851: spectrum only") << 49851 << V{9};
        QTest::newRow("120089: spectrum ends") << 120089 << V{9};
        QTest::newRow("120090: nothing") << 120090 << V{};
    }

    void visibleNodesFollowTheTimeline()
    {
        QFETCH(int, milliseconds);
        QFETCH(QList<int>, visible);
        m_show->setPosition(milliseconds);
        // Visibility is brought up to date here, so the position has to be set first and
        // isVisible() read afterwards.
        m_show->advanceFrame();
        QList<int> actual;
        for (int i = 0; i < m_nodes.size(); ++i) {
            if (m_nodes[i]->isVisible())
                actual << i + 1;
        }
        QCOMPARE(actual, visible);
    }

    void bandSwitchesImagesWithinTheBeat()
    {
        // First half of every beat "gorvak", second half "linux", also while hidden.
        m_show->setPosition(20100);
        m_show->advanceFrame();
        QCOMPARE(textureName(m_nodes[3]), QStringLiteral("gorvak"));
        m_show->setPosition(20500);
        m_show->advanceFrame();
        QCOMPARE(textureName(m_nodes[3]), QStringLiteral("linux"));
        m_show->setPosition(0);
        m_show->advanceFrame();
        QCOMPARE(textureName(m_nodes[3]), QStringLiteral("linux"));
    }

    void backLayerCacheLeavesEveryFrameAsItWas()
    {
        // Done here as well as in framesMatchReferenceImages, so that either test can be run
        // alone; whichever comes first shows the window.
        if (!m_show->isVisible()) {
            m_show->resize(400, 300);
            m_show->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_show.get()));
            // A picture still being read is left out of a frame.
            QTRY_VERIFY_WITH_TIMEOUT(!KvexTextureManager::takePendingReads(), 60000);
        }
        // Runs of frames 5 ms apart: the pictures standing still under the
        // shaking star, the first picture leaving, the band coming and
        // switching images on the beat; then the same in a letterboxed window.
        QList<int> moments;
        // Each run goes 15 frames past kSteadyFrames, 60 in all, against the 40 copies asked for
        // below. The picture leaves and the band comes inside their runs: 24.653 is passed at the
        // twelfth frame from 24600, 25.286 at the ninth from 25250.
        for (int start : {22000, 24600, 25250, 27000}) {
            for (int i = 0; i < BackLayerCache::kSteadyFrames + 15; ++i)
                moments << start + 5 * i;
        }
        // Draws every moment once from the same starting size and the same inputs, so the two
        // calls differ only in whether the cache is on.
        const auto drawAll = [this, &moments](bool cached) {
            m_show->setBackLayerCacheEnabled(cached);
            m_show->resize(400, 300);
            // The same random sequence for both runs, not restarted per frame,
            // so the noise and the slices differ from frame to frame.
            useReferenceInputs();
            QList<QImage> frames;
            for (qsizetype i = 0; i < moments.size(); ++i) {
                // The four runs are equally long, so three quarters is exactly the first frame of
                // the run from 27000. It alone is drawn in the wider window.
                if (i == moments.size() * 3 / 4)
                    m_show->resize(500, 300);
                frames << m_show->frameAtMilliseconds(moments[i]).convertToFormat(QImage::Format_RGB32);
            }
            return frames;
        };
        const QList<QImage> expected = drawAll(false);
        // The counters keep counting over the show's life, so they are read between the two runs
        // and subtracted to leave the cached run alone.
        const int fillsBefore = m_show->backLayerCache().fills();
        const int copiesBefore = m_show->backLayerCache().copies();
        const QList<QImage> frames = drawAll(true);
        // framesMatchReferenceImages sets the size only when it has to show the window itself, so
        // the 500 by 300 left by the last run would make its size check fail.
        m_show->resize(400, 300);
        // Filled for each run of still pictures, and copied from most frames.
        const int fills = m_show->backLayerCache().fills() - fillsBefore;
        const int copies = m_show->backLayerCache().copies() - copiesBefore;
        QVERIFY2(fills >= 4 && copies >= 40, qPrintable(QStringLiteral("%1 fills, %2 copies").arg(fills).arg(copies)));
        for (qsizetype i = 0; i < frames.size(); ++i) {
            // Exact equality, with no tolerance as for the reference images: both frames come from
            // the same machine and differ only in the path they were drawn by.
            QVERIFY2(frames[i] == expected[i],
                     qPrintable(QStringLiteral("frame at %1 ms differs from the frame drawn node by node").arg(moments[i])));
        }
    }

    void framesMatchReferenceImages_data()
    {
        addReferenceFrameRows();
    }

    void framesMatchReferenceImages()
    {
        QFETCH(int, milliseconds);
        if (!m_show->isVisible()) {
            m_show->resize(400, 300);
            m_show->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_show.get()));
            // A picture still being read is left out of a frame.
            QTRY_VERIFY_WITH_TIMEOUT(!KvexTextureManager::takePendingReads(), 60000);
        }
        // Fixed inputs for what is random or sound-driven.
        useReferenceInputs();

        const QImage frame = m_show->frameAtMilliseconds(milliseconds).convertToFormat(QImage::Format_RGB32);
        const QString name = QStringLiteral("frame-%1.png").arg(milliseconds);
        const QString reference = sourceDir() + QStringLiteral("/tests/show/reference/") + name;
        // Placed before the reference is loaded, so a new row can write its first image. In this
        // mode nothing is compared, and the row counts as skipped.
        if (qEnvironmentVariableIsSet("KALMORIX_UPDATE_REFERENCES")) {
            QVERIFY(frame.save(reference));
            QSKIP("reference image written");
        }
        const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
        // A missing or unreadable file gives a null image, and converting it leaves it null, so
        // the message names the path instead of reporting a size mismatch.
        QVERIFY2(!expected.isNull(), qPrintable(reference));
        QCOMPARE(frame.size(), expected.size());

        const ImageDifference difference = compareImages(frame, expected);
        const bool close = difference.isClose(frame.size());
        // The frame is saved before the final check, since QVERIFY returns at once. It goes to the
        // build directory under a "failed-" name and leaves the reference untouched.
        if (!close) {
            const QString failed = QDir(qEnvironmentVariable("KALMORIX_BINARY_DIR")).filePath(QStringLiteral("failed-") + name);
            frame.save(failed);
            qWarning("frame written to %s (max %d, mean %.3f, %lld pixels off)", qPrintable(failed), difference.max,
                     difference.mean, difference.bigCount);
        }
        QVERIFY(close);
    }
};

KALMORIX_GL_TEST_MAIN(ShowGLTest)
#include "ShowGLTest.moc"
