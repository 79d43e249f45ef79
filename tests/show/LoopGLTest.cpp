// The looping show (--loop): when the music ends, the clock goes back to the
// show's first moment and the music plays again, pass after pass, in the same
// window; a start point holds for the first pass only. Runs the real show on
// the real sound layer (SDL's dummy driver under CTest) with a 2 s track.
#include "support/GLTest.h"

#include "show/Gorvak.h"
#include "show/Transport.h"
#include "stage/FrameClock.h"

#include "sound/fsound.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

class LoopGLTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_data;

private slots:
    void cleanup() { KALMORIX_VERIFY_NO_GL_ERROR(); }

    void initTestCase()
    {
        QVERIFY(FSOUND_Init(44100, 32, 0));
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
        // The show's pictures with a short track in place of its music.
        QVERIFY(m_data.isValid());
        const QString source = qEnvironmentVariable("KALMORIX_SOURCE_DIR");
        const QDir data(source + QStringLiteral("/data"));
        for (const QString& file : data.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.png")}, QDir::Files))
            QVERIFY(QFile::copy(data.filePath(file), m_data.filePath(file)));
        QVERIFY(QFile::copy(source + QStringLiteral("/tests/sound/fixtures/sine-1k-44100-stereo.mp3"),
                            Gorvak::musicPath(m_data.path())));
    }

    void startsOverAtTheEndOfTheMusic()
    {
        const double start = 1.2;
        Transport transport;
        transport.setLooping(true);
        Gorvak show(m_data.path(), start, &transport);
        QVERIFY(transport.hasMusic());
        QVERIFY(transport.isLooping());
        // Held at its start until the window is up, so however long the
        // window takes to come (a sanitizer build, a loaded machine), the
        // first frame is the start point and the first pass is seen whole.
        transport.setPaused(true);

        // The time of every frame drawn.
        std::vector<double> times;
        connect(&show, &QOpenGLWidget::frameSwapped, &show, [&times] { times.push_back(frameTime()); });
        show.resize(400, 300);
        show.show();
        QVERIFY(QTest::qWaitForWindowExposed(&show));
        QTRY_VERIFY_WITH_TIMEOUT(!times.empty(), 30000);
        transport.setPaused(false);
        // Two ends of the music heard, and the third pass under way.
        QTRY_VERIFY_WITH_TIMEOUT(transport.startOvers() >= 2, 60000);
        const size_t drawnAtSecondStart = times.size();
        QTRY_VERIFY_WITH_TIMEOUT(times.size() > drawnAtSecondStart + 2 && times.back() > 0.3, 30000);

        // The first pass starts where asked (paused a moment after the music
        // started: at most a few milliseconds were heard).
        QVERIFY2(times.front() >= start && times.front() < start + 0.2, qPrintable(QString::number(times.front())));
        // Frames come tens of milliseconds apart here, and much further apart
        // on a loaded machine or in a sanitizer build: the bounds below leave
        // room for frames up to 0.5 s apart.
        // Each pass runs forward to the end of the track (2 s), then the next
        // frame is the show's first moment: the clock jumps back once per pass
        // and never otherwise.
        std::vector<size_t> jumps;
        for (size_t i = 1; i < times.size(); ++i) {
            if (times[i] < times[i - 1]) {
                jumps.push_back(i);
                QVERIFY2(times[i - 1] >= 1.5 && times[i - 1] < 2.2,
                         qPrintable(QStringLiteral("before the jump %1").arg(times[i - 1])));
                QVERIFY2(times[i] < 0.5, qPrintable(QStringLiteral("after the jump %1").arg(times[i])));
            }
        }
        QVERIFY2(jumps.size() >= 2, qPrintable(QString::number(jumps.size())));
        QCOMPARE(int(jumps.size()), transport.startOvers());
        // The second pass played from its start to its end.
        QVERIFY(times[jumps[1] - 1] - times[jumps[0]] > 1.0);
        // The sound plays on through every pass.
        QCOMPARE(int(FSOUND_GetPaused(0)), 0);
        QVERIFY(show.isVisible());
    }
};

KALMORIX_GL_TEST_MAIN(LoopGLTest)
#include "LoopGLTest.moc"
