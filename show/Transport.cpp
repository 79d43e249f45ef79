#include "show/Transport.h"

#include "show/QuitRequest.h"
#include "show/ShowCues.h"
#include "sound/ClockFollowing.h"
#include "sound/SoundSeams.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// The transport playing the music, if any, for the end callback on the
// sound layer's thread. The transport clears it before it is destroyed,
// under the same lock, and Qt drops a queued call to an object destroyed
// before the call ran.
std::mutex& playingMutex()
{
    // Never destroyed: the callback may come from a thread that outlives main().
    static auto* mutex = new std::mutex;
    return *mutex;
}

Transport* s_playing = nullptr;

// Any thread. Tells `transport` (only compared, never used: it may be gone)
// that its music ended, if it is still the one playing.
void postMusicEnded(const void* transport)
{
    std::lock_guard<std::mutex> lock(playingMutex());
    if (s_playing && s_playing == transport)
        QMetaObject::invokeMethod(s_playing, "musicEnded", Qt::QueuedConnection);
}

// Why FSOUND_Stream_Play refused the stream: the sound layer plays only once
// an output is open, and otherwise fails only when it cannot start the
// stream's thread.
QString playProblem()
{
    const char* output = sound::outputName();
    if (!output || !*output)
        return QStringLiteral("no sound output is open");
    return QStringLiteral("the %1 output cannot start it").arg(QLatin1String(output));
}

} // namespace

Transport::Transport(QObject* parent)
    : QObject(parent)
{
    m_tail.setSingleShot(true);
    m_tail.setInterval(std::chrono::milliseconds(std::lround(ShowCues::kAfterMusic * 1000.0)));
    connect(&m_tail, &QTimer::timeout, this, [] { QuitRequest::post(); });
}

Transport::~Transport()
{
    std::lock_guard<std::mutex> lock(playingMutex());
    if (s_playing == this)
        s_playing = nullptr;
}

bool Transport::open(const QString& path, double start, QString* problem)
{
    m_stream = FSOUND_Stream_Open(path.toLocal8Bit().constData(), 0, 0, 0);
    if (!m_stream) {
        problem->clear();
        return false;
    }
    // The transport as the user value: the end is told to this one alone.
    FSOUND_Stream_SetEndCallback(m_stream, onStreamEnd, this);
    {
        std::lock_guard<std::mutex> lock(playingMutex());
        s_playing = this;
    }
    // Moved before it plays, so not a moment of the beginning is heard.
    if (start > 0.0)
        seek(start);
    // The sound's gain outlives a transport; this one starts at its own volume.
    setVolume(m_volume);
    m_channel = FSOUND_Stream_Play(-1, m_stream);
    if (m_channel < 0) {
        *problem = playProblem();
        // As music that would not open: no stream, no clock, no end.
        std::lock_guard<std::mutex> lock(playingMutex());
        s_playing = nullptr;
        m_stream = nullptr;
        return false;
    }
    m_length = secondsFrom(FSOUND_Stream_GetLengthMs(m_stream));
    updatePlaying();
    return true;
}

int Transport::positionMs() const
{
    return m_stream ? FSOUND_Stream_GetTime(m_stream) : 0;
}

bool Transport::isPlaying() const
{
    return m_channel >= 0 && !m_paused && !m_stopped && !m_ended;
}

void Transport::updatePlaying()
{
    const bool playing = isPlaying();
    if (playing != m_playingSaid) {
        m_playingSaid = playing;
        emit playingChanged(playing);
    }
    emit stateChanged();
}

void Transport::musicEnded()
{
    // A stop that came first holds the music at its start: that is no end.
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

void Transport::leaveEnd()
{
    m_ended = false;
    m_tail.stop();
}

void Transport::seek(double seconds)
{
    if (!m_stream || m_stopped || m_followsClock)
        return;
    move(seconds);
}

void Transport::move(double seconds)
{
    const int from = positionMs();
    const int to = jump(seconds);
    // Back from the end, the music plays again (a move forward stays at the end).
    if (to >= 0 && m_ended && to < from) {
        leaveEnd();
        updatePlaying();
    }
    if (to >= 0)
        emit jumped();
}

int Transport::jump(double seconds)
{
    // The sound layer clamps past the end (the end then comes as usual).
    const double ms = std::clamp(seconds * 1000.0, 0.0, double(std::numeric_limits<int>::max()));
    const bool moved = FSOUND_Stream_SetTime(m_stream, int(std::lround(ms)));
    emit moveAsked();
    return moved ? int(std::lround(ms)) : -1;
}

void Transport::holdAt(double seconds, bool held)
{
    if (!m_stream || m_channel < 0)
        return;
    if (held)
        holdSound(true);
    move(seconds);
    if (!held)
        holdSound(false);
    updatePlaying();
}

void Transport::followClock(int64_t steadyNs, double seconds, double loopSeconds)
{
    sound::followClock(m_stream, steadyNs, seconds, loopSeconds);
}

void Transport::setPaused(bool paused)
{
    if (!m_stream || m_channel < 0 || m_stopped || paused == m_paused || m_followsClock)
        return;
    holdSound(paused);
    updatePlaying();
}

void Transport::holdSound(bool held)
{
    if (held == m_paused)
        return;
    m_paused = held;
    FSOUND_SetPaused(m_channel, held ? 1 : 0);
    emit heldChanged(held);
}

void Transport::stop()
{
    if (!m_stream || m_channel < 0 || m_stopped || m_followsClock)
        return;
    // Held first, so a frozen picture shows the first moment at once.
    holdSound(true);
    leaveEnd();
    m_stopped = true;
    const bool moved = jump(0.0) >= 0;
    updatePlaying();
    if (moved)
        emit jumped();
}

void Transport::play()
{
    if (!m_stream || m_channel < 0 || m_followsClock)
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

void Transport::setLooping(bool looping)
{
    // On the clock the loop is the clock's (every copy round at the same
    // moment): a copy of its own that stopped or started looping would
    // leave the others.
    if (m_followsClock)
        return;
    m_looping = looping;
    // Turned on in the 2 s after the music: the show starts over now, as it
    // would have at the end.
    if (looping && m_ended)
        startOver();
}

void Transport::setVolume(double volume)
{
    // NaN and below 0 are silence.
    m_volume = volume > 0.0 ? std::min(volume, 1.0) : 0.0;
    FSOUND_SetVolume(m_channel, int(std::lround(m_volume * 255.0)));
}

void Transport::startOver()
{
    // The clock jumps to 0 at once, so the next frame is the show's first
    // moment; the sound follows after what the output had queued (silence,
    // past the end).
    ++m_startOvers;
    // Following the clock, the music starts over where the clock is, which
    // is past 0 by the time the end took to come.
    move(m_startOverPlace ? m_startOverPlace() : 0.0);
}

signed char onStreamEnd(FSOUND_STREAM*, void*, int, void* transport)
{
    postMusicEnded(transport);
    return 0;
}
