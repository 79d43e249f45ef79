#include "show/Gorvak.h"

#include "animation/BounceAnimator.h"
#include "animation/ImageMuxAnimator.h"
#include "animation/KvexVisibilityAnimator.h"
#include "animation/RisteAnimator.h"
#include "effects/Background.h"
#include "effects/BeatSlicerAnimator.h"
#include "effects/Noise.h"
#include "effects/Slice.h"
#include "effects/SpectrumAnalyzer.h"
#include "scene/KvexImageNode.h"
#include "show/DataFolder.h"
#include "show/MusicFileProblem.h"
#include "show/QuitRequest.h"
#include "show/ShowCues.h"
#include "show/ShowFiles.h"
#include "sound/SoundSeams.h"
#include "textures/KvexTexture.h"
#include "textures/KvexTextureManager.h"

#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// The show playing the music, if any, for the end callback on the sound
// layer's thread. The show clears it before it is destroyed, under the same
// lock, and Qt drops a queued call to an object destroyed before the call ran.
std::mutex& playingShowMutex()
{
    // Never destroyed: the callback may come from a thread that outlives main().
    static auto* mutex = new std::mutex;
    return *mutex;
}

Gorvak* s_playing = nullptr;

// Any thread. Tells `show` (only compared, never used: it may be gone) that
// its music ended, if it is still the playing show.
void postMusicEnded(const void* show)
{
    std::lock_guard<std::mutex> lock(playingShowMutex());
    if (s_playing && s_playing == show)
        QMetaObject::invokeMethod(s_playing, "musicEnded", Qt::QueuedConnection);
}

using namespace ShowCues;

// The pictures the scene's own nodes show, by their names in ShowFiles, each
// once.
namespace Pictures {
constexpr const char* kFlash = "gorvak1";
constexpr const char* kFirst = "zub";
constexpr const char* kBandOnBeat = "gorvak";
constexpr const char* kBandOffBeat = "linux";
constexpr const char* kLogo = "kalmorix";
constexpr const char* kStar = "stjerne";
constexpr const char* kStrips = "tuxschmux";
constexpr const char* kAll[] = {kFlash, kFirst, kBandOnBeat, kBandOffBeat, kLogo, kStar, kStrips};
} // namespace Pictures

// A name the scene uses that ShowFiles lacks, or has for another use, does not
// compile; nor does a node picture of ShowFiles that the scene leaves out.
constexpr ShowFiles::Use kNode = ShowFiles::Use::Node;
static_assert(ShowFiles::isPicture(Pictures::kFlash, kNode), "the flash's picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kFirst, kNode), "the first picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kBandOnBeat, kNode), "the band's picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kBandOffBeat, kNode), "the band's second picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kLogo, kNode), "the logo's picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kStar, kNode), "the star's picture is not in ShowFiles");
static_assert(ShowFiles::isPicture(Pictures::kStrips, kNode), "the strips' picture is not in ShowFiles");
static_assert(std::size(Pictures::kAll) == ShowFiles::countOf(kNode), "a node picture of ShowFiles is not in the scene");

constexpr bool switchesAreToBackgroundPictures()
{
    for (const BackgroundSwitch& row : kBackgroundSwitches) {
        if (!ShowFiles::isPicture(row.texture, ShowFiles::Use::Background))
            return false;
    }
    return true;
}
static_assert(switchesAreToBackgroundPictures(), "the background switches to a picture ShowFiles lacks");

void setWindow(KvexAnimator* animator, Window window)
{
    animator->setStart(window.start);
    animator->setDuration(window.duration);
}

void setBeat(KvexBeatAnimator* animator, Window window, double period, double pulseLength)
{
    setWindow(animator, window);
    animator->setPeriod(period);
    animator->setPulseLength(pulseLength);
}

QList<Background::Picture> backgroundPictures(const QString& dataDir)
{
    QList<Background::Picture> pictures;
    for (const ShowFiles::Picture& row : ShowFiles::kPictures) {
        if (row.use == ShowFiles::Use::Background)
            pictures.append({QString::fromLatin1(row.name), DataFolder::filePath(dataDir, row.file)});
    }
    return pictures;
}

QList<Background::Switch> backgroundSwitches()
{
    QList<Background::Switch> switches;
    for (const BackgroundSwitch& row : kBackgroundSwitches)
        switches.append({row.time, QString::fromLatin1(row.texture)});
    return switches;
}

// Why FSOUND_Stream_Play refused the show's stream: the sound layer plays
// only once an output is open, and otherwise fails only when it cannot start
// the stream's thread.
QString playProblem()
{
    const char* output = sound::outputName();
    if (!output || !*output)
        return QStringLiteral("no sound output is open");
    return QStringLiteral("the %1 output cannot start it").arg(QLatin1String(output));
}

KvexImageNode* imageNode(QObject* parent, const char* texture, double left, double top, double right,
                         double bottom, const char* name = nullptr)
{
    auto* node = new KvexImageNode(parent, name);
    if (texture)
        node->setTexture(KvexTextureManager::find(QString::fromLatin1(texture)));
    node->setRect(left, top, right, bottom);
    return node;
}

} // namespace

Gorvak::Gorvak(const QString& dataDir, double start, Music music, AtEnd atEnd, UploadPacing pacing)
    : KvexWidget(nullptr, nullptr, pacing)
    , m_dataDir(dataDir)
{
    m_tail.setSingleShot(true);
    m_tail.setInterval(std::chrono::milliseconds(std::lround(ShowCues::kAfterMusic * 1000.0)));
    connect(&m_tail, &QTimer::timeout, this, [] { QuitRequest::post(); });
    loadTextures();
    buildScene();
    setLooping(atEnd == AtEnd::StartOver);
    // Music that cannot play was said once, with its reason: the show then
    // has no clock, stands at its first moment until it is closed, and never
    // says that it plays.
    if (music == Music::Play && openMusic(start))
        updatePlaying();
}

Gorvak::~Gorvak()
{
    {
        std::lock_guard<std::mutex> lock(playingShowMutex());
        if (s_playing == this)
            s_playing = nullptr;
    }
    // The spectrum goes back to the heard position for whatever plays next.
    setFrameLead(false);
}

void Gorvak::setFrameLead(bool on)
{
    m_leading = on;
    if (!on)
        sound::setSpectrumPosition(-1);
}

QString Gorvak::musicPath(const QString& dataDir)
{
    return DataFolder::filePath(dataDir, ShowFiles::kMusic);
}

void Gorvak::loadTextures()
{
    for (const ShowFiles::Picture& row : ShowFiles::kPictures) {
        if (row.use != ShowFiles::Use::Node)
            continue;
        KvexTextureManager::add(new KvexTexture(PendingImage::load(DataFolder::filePath(m_dataDir, row.file)),
                                                QString::fromLatin1(row.name)),
                                false);
    }
}

void Gorvak::buildScene()
{
    // Nodes are drawn in creation order (node 1 at the back); animators run in
    // creation order. Both orders are part of the show, hence the interleaving.
    m_background = new Background(this, backgroundPictures(m_dataDir), backgroundSwitches()); // node 1
    setWindow(new KvexVisibilityAnimator(m_background), kScene);                // animator 1

    KvexImageNode* gorvak1 = imageNode(this, Pictures::kFlash, 0.13, 0, 0.87, 1.0); // node 2
    gorvak1->setColor(1, 1, 1);
    KvexImageNode* zub = imageNode(this, Pictures::kFirst, 0.1, 0.15, 1.0, 1.05); // node 3
    setWindow(new KvexVisibilityAnimator(zub), kFirstPicture);                  // animator 2
    setWindow(new KvexVisibilityAnimator(gorvak1), kHitFlash);                  // animator 3

    KvexImageNode* band = imageNode(this, nullptr, 0, 0.3, 1.0, 0.55, "gorvak_linux"); // node 4
    auto* mux = new ImageMuxAnimator(band);                                     // animator 4
    mux->setImages(Pictures::kBandOnBeat, Pictures::kBandOffBeat);
    setBeat(mux, kFromDrop, kBeat, kBeat);
    setWindow(new KvexVisibilityAnimator(band), kBand);                         // animator 5

    KvexImageNode* logo = imageNode(this, Pictures::kLogo, 0, 0.3, 1.0, 0.55);  // node 5
    setWindow(new KvexVisibilityAnimator(logo), kLogo);                         // animator 6
    setBeat(new BounceAnimator(logo), kHalfBeatMotion, kHalfBeat, 0.2);         // animator 7

    KvexImageNode* star = new KvexImageNode(this);                              // node 6
    star->setRect(0.03, 0.03, 0.18, 0.18);
    star->setTexture(KvexTextureManager::find(QLatin1String(Pictures::kStar)));
    setBeat(new RisteAnimator(star), kHalfBeatMotion, kHalfBeat, 0.2);          // animator 8

    auto* slices1 = new Slice(this);                                            // node 7
    slices1->setTexture(KvexTextureManager::find(QLatin1String(Pictures::kStrips)));
    slices1->setRect(0.2, 0.1, 0.8, 0.7);
    slices1->setSliceCount(48);
    setBeat(new BeatSlicerAnimator(slices1), kFromDrop, kBeat, 0.2);            // animator 9
    setWindow(new KvexVisibilityAnimator(slices1), kFirstSlices);               // animator 10

    auto* slices2 = new Slice(this);                                            // node 8
    slices2->setTexture(KvexTextureManager::find(QLatin1String(Pictures::kStrips)));
    slices2->setRect(0.2, 0.1, 0.8, 0.7);
    slices2->setSliceCount(48);
    setBeat(new BeatSlicerAnimator(slices2), kFromDrop, kBeat, 0.2);            // animator 11
    setWindow(new KvexVisibilityAnimator(slices2), kSecondSlices);              // animator 12
    setWindow(new KvexVisibilityAnimator(star), kScene);                        // animator 13

    auto* spectrum = new SpectrumAnalyzer(this);                                // node 9
    spectrum->setColor(0, 0, 0);
    spectrum->setAlpha(0.33);
    setWindow(new KvexVisibilityAnimator(spectrum), kFromDrop);                 // animator 14

    auto* noise = new Noise(this, DataFolder::filePath(m_dataDir, ShowFiles::noise().file), // node 10
                            QString::fromLatin1(ShowFiles::noise().name));
    setWindow(new KvexVisibilityAnimator(noise), kScene);                       // animator 15
}

bool Gorvak::openMusic(double start)
{
    const QString path = musicPath(m_dataDir);
    m_stream = FSOUND_Stream_Open(path.toLocal8Bit().constData(), 0, 0, 0);
    if (!m_stream) {
        // The show goes on without a clock: its first moment until closed.
        qWarning("%s", qPrintable(MusicFileProblem::message(path)));
        return false;
    }
    // The show as the user value: the end is told to this show alone.
    FSOUND_Stream_SetEndCallback(m_stream, onStreamEnd, this);
    {
        std::lock_guard<std::mutex> lock(playingShowMutex());
        s_playing = this;
    }
    // Moved before it plays, so not a moment of the beginning is heard.
    if (start > 0.0)
        seek(start);
    // The sound's gain outlives a show; this one starts at its own volume.
    setVolume(m_volume);
    m_channel = FSOUND_Stream_Play(-1, m_stream);
    if (m_channel < 0) {
        qWarning("%s", qPrintable(MusicFileProblem::message(path, playProblem())));
        // As music that would not open: no stream, no clock, no end.
        std::lock_guard<std::mutex> lock(playingShowMutex());
        s_playing = nullptr;
        m_stream = nullptr;
        return false;
    }
    m_musicLength = clockFromMilliseconds(FSOUND_Stream_GetLengthMs(m_stream));
    return true;
}

bool Gorvak::isPlaying() const
{
    return m_channel >= 0 && !m_paused && !m_stopped && !m_ended;
}

void Gorvak::updatePlaying()
{
    const bool playing = isPlaying();
    if (playing != m_playingSaid) {
        m_playingSaid = playing;
        emit playingChanged(playing);
    }
    emit stateChanged();
}

void Gorvak::musicEnded()
{
    // A stop that came first holds the show at its start: that is no end.
    if (m_stopped)
        return;
    if (m_looping) {
        startOver();
        return;
    }
    m_ended = true;
    // On this thread, so that a move back, play, stop or the loop turned on
    // in the meantime can still keep the program.
    m_tail.start();
    updatePlaying();
}

void Gorvak::leaveEnd()
{
    m_ended = false;
    m_tail.stop();
}

void Gorvak::seek(double seconds)
{
    if (!m_stream || m_stopped)
        return;
    const int from = FSOUND_Stream_GetTime(m_stream);
    const int to = jump(seconds);
    // Back from the end, the music plays again (a move forward stays at the end).
    if (to >= 0 && m_ended && to < from) {
        leaveEnd();
        updatePlaying();
    }
    if (to >= 0)
        emit jumped();
}

int Gorvak::jump(double seconds)
{
    // The sound layer clamps past the end (the end then comes as usual).
    const double ms = std::clamp(seconds * 1000.0, 0.0, double(std::numeric_limits<int>::max()));
    const bool moved = FSOUND_Stream_SetTime(m_stream, int(std::lround(ms)));
    // The next frame shows exactly the new moment.
    editFrameLead().restart();
    // A frozen picture shows the new moment too.
    if (m_paused)
        update();
    return moved ? int(std::lround(ms)) : -1;
}

void Gorvak::setPaused(bool paused)
{
    if (!m_stream || m_channel < 0 || m_stopped || paused == m_paused)
        return;
    holdSound(paused);
    updatePlaying();
}

void Gorvak::holdSound(bool held)
{
    if (held == m_paused)
        return;
    m_paused = held;
    FSOUND_SetPaused(m_channel, held ? 1 : 0);
    editFrameLead().setPaused(held);
    setFrozen(held);
}

void Gorvak::stop()
{
    if (!m_stream || m_channel < 0 || m_stopped)
        return;
    // Held first, so the frozen picture shows the first moment at once.
    holdSound(true);
    leaveEnd();
    m_stopped = true;
    const bool moved = jump(0.0) >= 0;
    updatePlaying();
    if (moved)
        emit jumped();
}

void Gorvak::play()
{
    if (!m_stream || m_channel < 0)
        return;
    bool moved = false;
    if (m_stopped || m_ended) {
        // The first moment while still held, then the sound from there.
        holdSound(true);
        moved = jump(0.0) >= 0;
        leaveEnd();
        m_stopped = false;
    }
    holdSound(false);
    updatePlaying();
    if (moved)
        emit jumped();
}

void Gorvak::setLooping(bool looping)
{
    m_looping = looping;
    // Turned on in the 2 s after the music: the show starts over now, as it
    // would have at the end.
    if (looping && m_ended)
        startOver();
}

void Gorvak::setVolume(double volume)
{
    // NaN and below 0 are silence.
    m_volume = volume > 0.0 ? std::min(volume, 1.0) : 0.0;
    FSOUND_SetVolume(m_channel, int(std::lround(m_volume * 255.0)));
}

void Gorvak::startOver()
{
    // The clock jumps to 0 at once, so the next frame is the show's first
    // moment; the sound follows after what the output had queued (silence,
    // past the end).
    ++m_startOvers;
    seek(0.0);
}

void Gorvak::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
        if (event->isAutoRepeat())
            return;
        // Stopped or over, Space starts the show again, as MPRIS's PlayPause.
        if (m_paused || m_stopped || m_ended)
            play();
        else
            setPaused(true);
        return;
    case Qt::Key_Left:
        seek(currentTime() - kSeekStep);
        return;
    case Qt::Key_Right:
        seek(currentTime() + kSeekStep);
        return;
    default:
        KvexWidget::keyPressEvent(event);
    }
}

double Gorvak::clockFromMilliseconds(int milliseconds)
{
    return double(milliseconds) * 0.001;
}

double Gorvak::currentTime()
{
    if (!m_stream)
        return 0.0;
    return clockFromMilliseconds(FSOUND_Stream_GetTime(m_stream));
}

double Gorvak::clockForFrame()
{
    if (!m_leading || !m_stream)
        return currentTime();
    // In whole milliseconds, as the music clock: window edges compare
    // against exactly ms x 0.001.
    const int ms = editFrameLead().frameMs(int(std::lround(currentTime() * 1000.0)));
    sound::setSpectrumPosition(ms);
    return clockFromMilliseconds(ms);
}

signed char onStreamEnd(FSOUND_STREAM*, void*, int, void* show)
{
    postMusicEnded(show);
    return 0;
}
