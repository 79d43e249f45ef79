// The show whose OpenGL context Qt destroys and makes again mid-show (its
// window put into another top-level window, and back): the first frame in
// the new context, and the frames after, are the pictures the old one drew,
// which are the reference frames.
#include "support/GLTest.h"
#include "support/ReferenceFrames.h"

#include "effects/RandomGenerator.h"
#include "show/Gorvak.h"
#include "sound/SoundSeams.h"
#include "textures/KvexTextureManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace {

// The show with its music clock replaced by a position the test sets.
class ClockedShow : public Gorvak
{
public:
    double currentTime() override { return clockFromMilliseconds(m_milliseconds); }

    // The frame at that moment, with the reference frames' spectrum and random numbers.
    QImage frameAtMilliseconds(int milliseconds)
    {
        m_milliseconds = milliseconds;
        useReferenceInputs();
        return grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }

private:
    int m_milliseconds = 0;
};

} // namespace

class ShowContextGLTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_workDir;
    std::unique_ptr<ClockedShow> m_show;

    // The frame matches the reference frame of that moment, or the test fails.
    static QString referenceFault(const QImage& frame, int milliseconds)
    {
        const QString reference = qEnvironmentVariable("KALMORIX_SOURCE_DIR")
            + QStringLiteral("/tests/show/reference/frame-%1.png").arg(milliseconds);
        const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
        if (expected.isNull() || expected.size() != frame.size())
            return QStringLiteral("no reference frame of its size: ") + reference;
        const ImageDifference difference = compareImages(frame, expected);
        if (difference.isClose(frame.size()))
            return QString();
        return QStringLiteral("not the reference frame (max %1, mean %2, %3 pixels off)")
            .arg(difference.max)
            .arg(difference.mean)
            .arg(difference.bigCount);
    }

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase()
    {
        // The show reads data/ relative to the working directory: its images
        // and no music, so the clock is the test's alone.
        QVERIFY(m_workDir.isValid());
        const QDir source(qEnvironmentVariable("KALMORIX_SOURCE_DIR") + QStringLiteral("/data"));
        QVERIFY(QDir(m_workDir.path()).mkpath(QStringLiteral("data")));
        for (const QString& image : source.entryList({QStringLiteral("*.png"), QStringLiteral("*.jpg")}, QDir::Files))
            QVERIFY(QFile::copy(source.filePath(image), m_workDir.filePath(QStringLiteral("data/") + image)));
        QVERIFY(QDir::setCurrent(m_workDir.path()));
        // One show for every moment, as the registry holds its pictures for
        // the whole run: each moment moves it once more.
        m_show = std::make_unique<ClockedShow>();
        m_show->resize(400, 300);
        m_show->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_show.get()));
        QTRY_VERIFY_WITH_TIMEOUT(!KvexTextureManager::takePendingReads(), 60000);
    }

    void cleanupTestCase()
    {
        m_show.reset();
        sound::setSpectrumOverride(nullptr);
        RandomGenerator::setSource(nullptr);
    }

    void newContextDrawsTheSamePicture_data() { addReferenceFrameRows(); }

    void newContextDrawsTheSamePicture()
    {
        QFETCH(int, milliseconds);
        ClockedShow* show = m_show.get();
        // The back layer cache filled where it can be.
        for (int i = 0; i < BackLayerCache::kSteadyFrames + 5; ++i)
            show->frameAtMilliseconds(milliseconds);
        const QImage before = show->frameAtMilliseconds(milliseconds);
        const QString fault = referenceFault(before, milliseconds);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        auto container = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(container.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(show);
        container->resize(400, 300);
        container->show();
        QVERIFY(QTest::qWaitForWindowExposed(container.get()));
        QTRY_VERIFY(show->isValid());
        QVERIFY2(show->frameAtMilliseconds(milliseconds) == before, "in another window");

        show->setParent(nullptr);
        container.reset();
        show->resize(400, 300);
        show->show();
        QVERIFY(QTest::qWaitForWindowExposed(show));
        QTRY_VERIFY(show->isValid());
        QVERIFY2(show->frameAtMilliseconds(milliseconds) == before, "back in a window of its own");
        for (int i = 0; i < BackLayerCache::kSteadyFrames + 5; ++i)
            show->frameAtMilliseconds(milliseconds);
        QVERIFY2(show->frameAtMilliseconds(milliseconds) == before, "frames later");
    }
};

KALMORIX_GL_TEST_MAIN(ShowContextGLTest)
#include "ShowContextGLTest.moc"
