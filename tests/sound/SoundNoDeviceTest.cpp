// The sound layer when no output device can be opened (run with
// SDL_AUDIODRIVER=nosuchdriver): start-up fails and nothing else breaks.
#include "sound/SoundSeams.h"
#include "sound/fsound.h"

#include <QtTest>

class SoundNoDeviceTest : public QObject
{
    Q_OBJECT

private slots:
    void initFailsAndTheRestStaysHarmless()
    {
        QCOMPARE(qgetenv("SDL_AUDIODRIVER"), QByteArray("nosuchdriver"));
        QCOMPARE(int(FSOUND_Init(44100, 32, 0)), 0);
        // Asking again does not pretend to have succeeded.
        QCOMPARE(int(FSOUND_Init(44100, 32, 0)), 0);

        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
        const float* bands = FSOUND_DSP_GetSpectrum();
        QVERIFY(bands);
        for (int i = 0; i < 512; ++i)
            QCOMPARE(bands[i], 0.0f);

        const QByteArray sine = QByteArray(SOUND_FIXTURES) + "/sine-1k-44100-stereo.mp3";
        FSOUND_STREAM* stream = FSOUND_Stream_Open(sine.constData(), 0, 0, 0);
        QVERIFY(stream);
        QCOMPARE(FSOUND_Stream_Play(-1, stream), -1);
        QCOMPARE(FSOUND_Stream_GetTime(stream), 0);
        QCOMPARE(sound::underrunCount(), 0ul);
    }
};

QTEST_GUILESS_MAIN(SoundNoDeviceTest)
#include "SoundNoDeviceTest.moc"
