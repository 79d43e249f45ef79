/*
 * Renders a complete stereo dance track in memory and writes it as a 16-bit WAV. The compose
 * methods turn beat numbers into times and call instrument methods, which generate samples one by
 * one and add them to four buses: m_dry, m_duck for what dips under the kicks, m_rev for the
 * reverb and m_dly for the delay. Kicks that should cause the dip also leave their times in
 * m_kicks. mixDown() then combines the buses with effects, fade, limiter and level scaling into
 * m_pcm, which writeWav() saves. So render() must come before writeWav(), and mixDown() must
 * follow all the composing.
 */
#include "Synth.h"

#include "Rng.h"
#include "show/ShowCues.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The show's timeline, shared with the scene. The music's beat is the exact
// division, one step above the scene's ShowCues::kBeat.
using ShowCues::kBreak1;
using ShowCues::kBreak1End;
using ShowCues::kBreak2;
using ShowCues::kBreak2End;
using ShowCues::kBreakdown;
using ShowCues::kDrop;
using ShowCues::kHit;
using ShowCues::kLeadIn;
using ShowCues::kLift;
constexpr double kBeat = 60.0 / ShowCues::kBpm;
// Both fade limits are absolute seconds from the start of the track, not beats. mixDown() holds
// the level at zero from kFadeEnd on.
constexpr double kFadeStart = 119.2;
constexpr double kFadeEnd = 121.6;
constexpr double kLimiterCeiling = 1.3; // in mix units, before normalising

// Beat numbers (relative to the drop) of the later sections.
constexpr int kBuildBeat = 64;        // the breakdown starts building
// Beat 80 is bar 20. chordForBar() and composePads() test for bar 20 as a plain number, so moving
// this constant alone would leave the chords and pads where they are.
constexpr int kDrop2Beat = 80;        // second drop
// Beat 111 is the last beat of bar 27, so the groove returns on a bar line.
constexpr int kMiniBreakBeat = 111;   // one-beat break in the second drop
// Keep this a multiple of 4: composePads() divides it by 4 to get bar 36.
constexpr int kOutroBeat = 144;       // drums thin out
constexpr int kLastBeat = 156;        // final hit

// Takes fractions and negative beats: beat 0 is the drop, 0.25 is a sixteenth after it and -4 is a
// bar before it.
double beatTime(double beat) { return kDrop + beat * kBeat; }
// Equal temperament around A = 69: 69 gives 440 Hz, 57 gives 220 Hz. Fractions are allowed, which
// the pads use for detuning.
double midiHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// Says whether the full groove plays at time t. The 1e-4 s margins absorb rounding, so a beat
// computed a hair before a section boundary still counts as being on it. The groove loop asks
// separately for each beat, half beat and sixteenth, so a break may begin or end inside a beat.
bool drumsFull(double t)
{
    if (t < kDrop - 1e-4)
        return false;
    if (t >= kBreak1 && t < kBreak1End - 1e-4)
        return false;
    if (t >= kBreak2 && t < kBreak2End - 1e-4)
        return false;
    // The drums stay out for the build as well, up to the second drop. composeDrums() places the
    // kicks and hats of the build itself.
    if (t >= kBreakdown - 1e-4 && t < beatTime(kDrop2Beat) - 1e-4)
        return false;
    if (t >= beatTime(kMiniBreakBeat) - 1e-4 && t < beatTime(kMiniBreakBeat + 1) - 1e-4)
        return false;
    // The final hit is excluded because composeDrums() adds its impact and kick by hand.
    return t < beatTime(kLastBeat) - 1e-4;
}

// Topology-preserving state variable filter (trapezoidal integration).
class Svf
{
public:
    // Changes only the coefficients and keeps the filter's state, so the cutoff can move in the
    // middle of a note without a restart. Call it before the first sample: until then low() and
    // band() return 0.
    void set(double hz, double q, double rate)
    {
        // tan() grows without bound as the cutoff nears half the sample rate, so the cutoff stops
        // at 0.45 of the rate, where g is about 6.3.
        const double fc = std::clamp(hz, 10.0, rate * 0.45);
        const double g = std::tan(kPi * fc / rate);
        m_k = 1.0 / q;
        m_a1 = 1.0 / (1.0 + g * (g + m_k));
        m_a2 = g * m_a1;
        m_a3 = g * m_a2;
    }
    // Advances the filter by one sample and leaves all three outputs behind. low(), band() and
    // high() each call it, so use just one of them per sample; a second call would feed the input
    // in twice.
    void process(double in)
    {
        const double v3 = in - m_ic2;
        const double v1 = m_a1 * m_ic1 + m_a2 * v3;
        const double v2 = m_ic2 + m_a2 * m_ic1 + m_a3 * v3;
        // The two integrator states are updated only after v1 and v2 are known, since both are
        // computed from the old states.
        m_ic1 = 2.0 * v1 - m_ic1;
        m_ic2 = 2.0 * v2 - m_ic2;
        m_low = v2;
        m_band = v1;
        // High-pass is what remains of the input once the low and the scaled band outputs are
        // taken away, so no third state is needed.
        m_high = in - m_k * v1 - v2;
    }
    double low(double in) { process(in); return m_low; }
    double band(double in) { process(in); return m_band; }
    double high(double in) { process(in); return m_high; }

private:
    double m_k = 1.0, m_a1 = 0.0, m_a2 = 0.0, m_a3 = 0.0;
    double m_ic1 = 0.0, m_ic2 = 0.0;
    double m_low = 0.0, m_band = 0.0, m_high = 0.0;
};

// Correction that rounds off a jump in a waveform. t is the phase from 0 to 1 and dt the phase
// step per sample. It is zero except within one step of the wrap: it climbs from 0 to 1 just
// before it, and from -1 back to 0 just after it.
double polyBlep(double t, double dt)
{
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

// Band-limited oscillator (PolyBLEP saw and pulse).
class Osc
{
public:
    // Starting phases differ between stacked oscillators so that their edges don't all fall on the
    // first sample together.
    explicit Osc(double phase = 0.0) : m_phase(phase) {}
    double saw(double dt)
    {
        // The saw drops by 2 at the wrap, so the correction is subtracted. At phase 0 this gives
        // -1 - (-1) = 0, the middle of the jump.
        const double v = 2.0 * m_phase - 1.0 - polyBlep(m_phase, dt);
        advance(dt);
        return v;
    }
    double pulse(double dt, double width)
    {
        double v = m_phase < width ? 1.0 : -1.0;
        // The pulse has two edges: the rise at phase 0 adds the correction, the fall at width
        // subtracts it.
        v += polyBlep(m_phase, dt);
        // Phase measured from the falling edge, wrapped to 0 to 1. With width 0.25 and phase 0.25
        // it is 1.0, which wraps to 0, so the correction lands on that edge.
        double shifted = m_phase + 1.0 - width;
        shifted -= std::floor(shifted);
        v -= polyBlep(shifted, dt);
        advance(dt);
        return v;
    }
    double sine(double dt)
    {
        const double v = std::sin(2.0 * kPi * m_phase);
        advance(dt);
        return v;
    }

private:
    // One subtraction is enough because the step is a frequency divided by the sample rate, and so
    // below 1.
    void advance(double dt)
    {
        m_phase += dt;
        if (m_phase >= 1.0)
            m_phase -= 1.0;
    }
    double m_phase;
};

// Six detuned square waves: the metallic part of hats and cymbals.
class Metal
{
public:
    // The table holds frequencies in Hz for scale 1. A scale of 1.9, as in hat(), moves 205.3 to
    // about 390 Hz and 800 to 1520 Hz. The ratios between the six stay the same, and they are not
    // whole multiples of each other, which gives a clang and not a note.
    explicit Metal(double scale, double rate)
    {
        static const double kRatios[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
        for (int i = 0; i < 6; ++i)
            m_dt[i] = kRatios[i] * scale / rate;
    }
    double next()
    {
        double sum = 0.0;
        for (int i = 0; i < 6; ++i) {
            m_phase[i] += m_dt[i];
            if (m_phase[i] >= 1.0)
                m_phase[i] -= 1.0;
            sum += m_phase[i] < 0.5 ? 1.0 : -1.0;
        }
        // Dividing by the count keeps the sum within -1 to 1.
        return sum / 6.0;
    }

private:
    double m_dt[6] = {};
    double m_phase[6] = {};
};

// Constant-power panning: the squares of the two gains add up to 2 at every position. Centre gives
// 1 and 1, so a centred sound keeps its level; hard right gives 0 and about 1.41. Values outside
// -1 to 1 are clamped.
void panGains(double pan, double &l, double &r)
{
    const double a = (std::clamp(pan, -1.0, 1.0) + 1.0) * 0.25 * kPi;
    l = std::cos(a) * std::sqrt(2.0);
    r = std::sin(a) * std::sqrt(2.0);
}

// Freeverb-style comb and allpass stages.
class Comb
{
public:
    // The size is the delay in samples and must be at least 1, because process() reads the buffer
    // before it checks the position.
    explicit Comb(int size) : m_buf(size, 0.0f) {}
    float process(float in, float feedback, float damp)
    {
        // The old value is read before the slot is overwritten, which makes the delay exactly one
        // buffer length.
        const float out = m_buf[m_pos];
        // A one-pole low-pass inside the feedback loop: high frequencies lose more on every pass,
        // so the tail gets darker as it fades. The feedback must stay below 1 or the tail would
        // never die away.
        m_store = out * (1.0f - damp) + m_store * damp;
        m_buf[m_pos] = in + m_store * feedback;
        if (++m_pos >= m_buf.size())
            m_pos = 0;
        return out;
    }

private:
    std::vector<float> m_buf;
    std::size_t m_pos = 0;
    float m_store = 0.0f;
};

// Smears each input into a series of echoes. A single 1 comes out as -1 at once, then as 1, 0.5,
// 0.25 and so on, one buffer length apart.
class Allpass
{
public:
    explicit Allpass(int size) : m_buf(size, 0.0f) {}
    float process(float in)
    {
        const float buffered = m_buf[m_pos];
        m_buf[m_pos] = in + buffered * 0.5f;
        if (++m_pos >= m_buf.size())
            m_pos = 0;
        return buffered - in;
    }

private:
    std::vector<float> m_buf;
    std::size_t m_pos = 0;
};

// Eight combs run side by side and are summed to make the decaying tail; four allpass stages then
// run one after another to thicken it. Delays are sample counts, so the sample rate changes the
// spacing: 1116 samples is about 25 ms at 44100 Hz.
class Reverb
{
public:
    Reverb()
    {
        static const int kCombs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        static const int kAllpasses[4] = {556, 441, 341, 225};
        // Every right-hand delay is 23 samples longer than its left twin. Without that, both sides
        // would be identical, since they get the same mono input.
        const int spread = 23;
        for (int c : kCombs) {
            m_combL.emplace_back(c);
            m_combR.emplace_back(c + spread);
        }
        for (int a : kAllpasses) {
            m_apL.emplace_back(a);
            m_apR.emplace_back(a + spread);
        }
    }
    void process(float inL, float inR, float &outL, float &outR)
    {
        // The small factor offsets the build-up in the combs. For a steady input each comb settles
        // at 1 / (1 - 0.86), about 7.1 times its input, and eight of them reach about 57; times
        // 0.015 that is roughly 0.86.
        const float in = (inL + inR) * 0.015f;
        float l = 0.0f, r = 0.0f;
        for (std::size_t i = 0; i < m_combL.size(); ++i) {
            l += m_combL[i].process(in, 0.86f, 0.3f);
            r += m_combR[i].process(in, 0.86f, 0.3f);
        }
        for (std::size_t i = 0; i < m_apL.size(); ++i) {
            l = m_apL[i].process(l);
            r = m_apR[i].process(r);
        }
        // A little cross-feed keeps the tail wide but not disjoint.
        outL = l * 0.85f + r * 0.15f;
        outR = r * 0.85f + l * 0.15f;
    }

private:
    std::vector<Comb> m_combL, m_combR;
    std::vector<Allpass> m_apL, m_apR;
};

} // namespace

// Allocates all four buses at full length as silence, since the instruments add to what is already
// there. m_frames is computed from the parameters and not from m_rate, so the order of the members
// doesn't matter.
Synth::Synth(int sampleRate, double seconds)
    : m_rate(sampleRate), m_frames(static_cast<std::size_t>(seconds * sampleRate))
{
    for (Bus *bus : {&m_dry, &m_duck, &m_rev, &m_dly}) {
        bus->l.assign(m_frames, 0.0f);
        bus->r.assign(m_frames, 0.0f);
    }
}

// Signed on purpose: a time before zero gives a negative index, which put() can recognise and
// drop.
long long Synth::startIndex(double t) const
{
    return std::llround(t * m_rate);
}

// Steps a linear congruential generator that wraps at 32 bits. Each noise-using sound takes one
// seed when it is called, so the order of calls is part of the result: inserting a drum hit
// changes the noise of every later one. The XOR alters only the returned value, not the stored
// state.
std::uint32_t Synth::nextSeed()
{
    m_seed = m_seed * 1664525u + 1013904223u;
    return m_seed ^ 0xA5A5A5A5u;
}

// Adds and never overwrites, so notes can overlap freely and in any order. Samples outside the
// track are dropped, so instruments needn't check whether a tail runs past the end.
void Synth::put(Bus &bus, long long i, double l, double r)
{
    if (i < 0 || i >= static_cast<long long>(m_frames))
        return;
    bus.l[static_cast<std::size_t>(i)] += static_cast<float>(l);
    bus.r[static_cast<std::size_t>(i)] += static_cast<float>(r);
}

// Bar 0 starts at the drop, and bars before it are negative. Bass, pads and arpeggio all ask here,
// which keeps their harmony together.
const Synth::Chord &Synth::chordForBar(int bar)
{
    // The first number is the bass note, the other four are the chord from low to high.
    // composeArp() picks from these with a two-bit index, so a chord needs four notes.
    static const Chord kDm{38, {57, 62, 65, 69}};
    static const Chord kBb{34, {58, 62, 65, 69}};
    static const Chord kF{41, {57, 60, 65, 69}};
    static const Chord kC{36, {55, 60, 64, 67}};
    static const Chord kAm{33, {57, 60, 64, 69}};
    static const Chord *const kMain[4] = {&kDm, &kBb, &kF, &kC};
    static const Chord *const kBreak[4] = {&kBb, &kC, &kAm, &kDm};

    // Bars -8 and -7 give index 0, bars -2 and -1 give 3. The clamp covers bars earlier than -8.
    if (bar < 0)  // intro: two bars per chord
        return *kMain[std::clamp((bar + 8) / 2, 0, 3)];
    // The breakdown has its own cycle, counted from bar 12: bar 12 is Bb, bar 15 is Dm, and bar 16
    // starts again.
    if (bar >= 12 && bar < 20)
        return *kBreak[(bar - 12) % 4];
    // The piece ends on Dm. Bar 39 would otherwise land on C, as 39 % 4 is 3.
    if (bar >= kLastBeat / 4)
        return kDm;
    return *kMain[bar % 4];
}

// ---------------------------------------------------------------- instruments

void Synth::kick(double t, double gain, double tone, bool duckOthers)
{
    // A sine whose pitch falls quickly, plus a short noise click, both driven into tanh. tone sets
    // how open the sound is, and duckOthers decides whether the bass, pads and arpeggio dip under
    // it.
    const long long s0 = startIndex(t);
    const int n = static_cast<int>(0.5 * m_rate);
    Rng rng(nextSeed());
    Svf lp;
    // With tone 0.05 the cutoff is 180 + 0.0025 * 12000 = 210 Hz, a muffled thump. From 0.99 up
    // the filter is skipped below.
    lp.set(180.0 + tone * tone * 12000.0, 0.7, m_rate);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double tau = double(i) / m_rate;
        // Starts at 47 + 115 + 420 = 582 Hz and settles towards 47 Hz. The phase is summed step by
        // step because the pitch changes; sin(hz * time) would bend it wrongly.
        const double hz = 47.0 + 115.0 * std::exp(-tau / 0.032) + 420.0 * std::exp(-tau / 0.004);
        phase += hz / m_rate;
        const double body = std::sin(2.0 * kPi * phase) * std::exp(-tau / 0.26);
        const double click = rng.white() * std::exp(-tau / 0.0025) * 0.35;
        // Dividing by tanh(1.7) makes an input of 1 come out as 1, so the drive changes the shape
        // and not the nominal level.
        double x = std::tanh(1.7 * (body + click)) / std::tanh(1.7);
        if (tone < 0.99)
            x = lp.low(x);
        // Ramps out over the last 20 ms and in over the first 19 samples, from 0.05 to 1, so
        // neither end clicks.
        const double fade = std::min(1.0, (n - i) / (0.02 * m_rate)) * std::min(1.0, i / 20.0 + 0.05);
        x *= gain * fade;
        put(m_dry, s0 + i, x, x);
    }
    // mixDown() reads these times. Muffled intro kicks and the final one are not recorded.
    if (duckOthers)
        m_kicks.push_back(t);
}

// Band-passed noise in three quick bursts followed by a longer tail. Each side has its own noise
// and a slightly different filter, which makes the clap wide.
void Synth::clap(double t, double gain)
{
    const long long s0 = startIndex(t);
    const int n = static_cast<int>(0.45 * m_rate);
    Rng rng(nextSeed());
    Svf bpL, bpR;
    bpL.set(1150.0, 1.3, m_rate);
    bpR.set(1250.0, 1.3, m_rate);
    for (int i = 0; i < n; ++i) {
        const double tau = double(i) / m_rate;
        double env = 0.0;
        // Bursts start at 0, 10.5 and 21 ms. Taking the largest envelope instead of the sum keeps
        // the peak at 1 where they overlap.
        for (int k = 0; k < 3; ++k) {
            const double start = k * 0.0105;
            if (tau >= start)
                env = std::max(env, std::exp(-(tau - start) / 0.0045));
        }
        // The tail begins together with the third burst, at 0.75, and takes over after little more
        // than a millisecond because it decays far more slowly.
        if (tau >= 0.021)
            env = std::max(env, 0.75 * std::exp(-(tau - 0.021) / 0.11));
        const double fade = std::min(1.0, (n - i) / (0.01 * m_rate));
        const double l = bpL.band(rng.white()) * env * gain * fade * 2.2;
        const double r = bpR.band(rng.white()) * env * gain * fade * 2.2;
        put(m_dry, s0 + i, l, r);
        put(m_rev, s0 + i, l * 0.45, r * 0.45);
    }
}

// A tone falling from 252 towards 182 Hz under high-passed noise. The noise decays more slowly
// than the tone, so the hit ends as a hiss.
void Synth::snare(double t, double gain)
{
    const long long s0 = startIndex(t);
    const int n = static_cast<int>(0.3 * m_rate);
    Rng rng(nextSeed());
    Svf hp;
    hp.set(1700.0, 0.7, m_rate);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double tau = double(i) / m_rate;
        phase += (182.0 + 70.0 * std::exp(-tau / 0.015)) / m_rate;
        const double body = std::sin(2.0 * kPi * phase) * std::exp(-tau / 0.055);
        const double noise = hp.high(rng.white()) * std::exp(-tau / 0.095);
        const double fade = std::min(1.0, (n - i) / (0.01 * m_rate));
        const double x = (0.55 * body + 0.8 * noise) * gain * fade;
        put(m_dry, s0 + i, x, x);
        put(m_rev, s0 + i, x * 0.35, x * 0.35);
    }
}

void Synth::hat(double t, double gain, double decay, double pan)
{
    const long long s0 = startIndex(t);
    // Six decay times bring the envelope down to about 0.25 percent. A decay of 0.03 lasts 0.18 s;
    // 0.1 just reaches the 0.6 s cap.
    const int n = static_cast<int>(std::min(0.6, decay * 6.0) * m_rate);
    Rng rng(nextSeed());
    Metal metal(1.9, m_rate);
    Svf bp, hp;
    bp.set(10000.0, 0.9, m_rate);
    hp.set(6500.0, 0.7, m_rate);
    double gl, gr;
    panGains(pan, gl, gr);
    for (int i = 0; i < n; ++i) {
        const double tau = double(i) / m_rate;
        const double src = 0.65 * rng.white() + 0.5 * metal.next();
        const double x = hp.high(bp.band(src)) * std::exp(-tau / decay) * gain * 1.6
                         * std::min(1.0, (n - i) / (0.005 * m_rate));
        put(m_dry, s0 + i, x * gl, x * gr);
    }
}

void Synth::crash(double t, double gain)
{
    const long long s0 = startIndex(t);
    const int n = static_cast<int>(2.8 * m_rate);
    Rng rng(nextSeed());
    // Different scales give each side its own set of partials, so the metal part is stereo and not
    // just the noise.
    Metal metalL(3.1, m_rate), metalR(3.27, m_rate);
    Svf hpL, hpR, lpL, lpR;
    hpL.set(3800.0, 0.7, m_rate);
    hpR.set(3900.0, 0.7, m_rate);
    lpL.set(14000.0, 0.7, m_rate);
    lpR.set(13000.0, 0.7, m_rate);
    for (int i = 0; i < n; ++i) {
        const double tau = double(i) / m_rate;
        const double env = std::exp(-tau / 0.75) * std::min(1.0, tau / 0.0015)
                           * std::min(1.0, (n - i) / (0.05 * m_rate));
        const double l = lpL.low(hpL.high(0.8 * rng.white() + 0.35 * metalL.next())) * env * gain;
        const double r = lpR.low(hpR.high(0.8 * rng.white() + 0.35 * metalR.next())) * env * gain;
        put(m_dry, s0 + i, l, r);
        put(m_rev, s0 + i, l * 0.3, r * 0.3);
    }
}

// A crash with a low boom and a filtered thud beneath it. It calls crash(), so adding another
// crash at the same time makes a louder layer. Crash takes its seed first, then the boom.
void Synth::impact(double t, double gain)
{
    crash(t, gain * 0.55);
    const long long s0 = startIndex(t);
    const int n = static_cast<int>(2.2 * m_rate);
    Rng rng(nextSeed());
    Svf lp;
    lp.set(420.0, 0.8, m_rate);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double tau = double(i) / m_rate;
        // The boom slides from 86 down towards 31 Hz.
        phase += (31.0 + 55.0 * std::exp(-tau / 0.18)) / m_rate;
        const double boom = std::sin(2.0 * kPi * phase) * std::exp(-tau / 0.55);
        const double thud = lp.low(rng.white()) * std::exp(-tau / 0.12) * 1.8;
        const double fade = std::min(1.0, (n - i) / (0.05 * m_rate)) * std::min(1.0, tau / 0.001);
        const double x = std::tanh(1.4 * (boom + thud)) * gain * 0.8 * fade;
        put(m_dry, s0 + i, x, x);
        put(m_rev, s0 + i, x * 0.5, x * 0.5);
    }
}

// The pitch starts at 1.6 times hz and settles on hz: a 190 Hz tom begins at 304 Hz. The stick
// noise is tuned to three times hz, so it follows the drum's size.
void Synth::tom(double t, double gain, double hz, double pan)
{
    const long long s0 = startIndex(t);
    const int n = static_cast<int>(0.5 * m_rate);
    Rng rng(nextSeed());
    Svf bp;
    bp.set(hz * 3.0, 1.0, m_rate);
    double gl, gr;
    panGains(pan, gl, gr);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double tau = double(i) / m_rate;
        phase += hz * (1.0 + 0.6 * std::exp(-tau / 0.045)) / m_rate;
        const double body = std::sin(2.0 * kPi * phase) * std::exp(-tau / 0.2);
        const double stick = bp.band(rng.white()) * std::exp(-tau / 0.02);
        const double fade = std::min(1.0, (n - i) / (0.02 * m_rate));
        const double x = std::tanh(1.3 * (body + 0.5 * stick)) * gain * fade;
        put(m_dry, s0 + i, x * gl, x * gr);
        put(m_rev, s0 + i, x * gl * 0.3, x * gr * 0.3);
    }
}

// Noise and two detuned saws that climb in pitch, brightness and level until t1. t1 must be after
// t0, and f0 above zero, since the sweep uses their ratio.
void Synth::riser(double t0, double t1, double gain, double f0, double f1)
{
    const long long s0 = startIndex(t0);
    const int n = static_cast<int>((t1 - t0) * m_rate);
    Rng rng(nextSeed());
    Svf bpL, bpR;
    Osc sawA(0.1), sawB(0.6);
    for (int i = 0; i < n; ++i) {
        const double x = double(i) / n;
        // Filter coefficients need a tan(), so they are refreshed every 16 samples. Sample 0
        // passes the test too, so the filters are set before their first use.
        if ((i & 15) == 0) {
            // Squaring x holds the sweep back until late. From 300 to 6000 Hz the cutoff is only
            // about 634 Hz at the halfway point.
            const double fc = f0 * std::pow(f1 / f0, x * x);
            bpL.set(fc, 2.5, m_rate);
            bpR.set(fc * 1.07, 2.5, m_rate);
        }
        // Climbs from MIDI 45 (110 Hz) to 74 (about 587 Hz).
        const double pitch = midiHz(45.0 + 29.0 * x * x);
        const double tone = 0.5 * (sawA.saw(pitch * 1.004 / m_rate) + sawB.saw(pitch * 0.996 / m_rate));
        // The level is highest just before t1, then the last 6 ms cut it to nothing so that the
        // hit stands clear.
        const double amp = gain * x * x * std::min(1.0, (n - i) / (0.006 * m_rate));
        const double l = (bpL.band(rng.white()) * 1.4 + tone * 0.12 * x) * amp;
        const double r = (bpR.band(rng.white()) * 1.4 + tone * 0.12 * x) * amp;
        put(m_dry, s0 + i, l, r);
        put(m_rev, s0 + i, l * 0.4, r * 0.4);
    }
}

void Synth::swoosh(double tEnd, double length, double gain)
{
    // Ends just before tEnd so the hit that follows lands in a tiny gap.
    const long long s0 = startIndex(tEnd - length);
    // The gap is 30 ms, so length must be longer than that to produce any sound.
    const int n = static_cast<int>((length - 0.03) * m_rate);
    Rng rng(nextSeed());
    Svf hpL, hpR;
    hpL.set(2600.0, 0.8, m_rate);
    hpR.set(2900.0, 0.8, m_rate);
    for (int i = 0; i < n; ++i) {
        const double x = double(i) / n;
        const double amp = gain * x * x * x * std::min(1.0, (n - i) / (0.012 * m_rate));
        const double l = hpL.high(rng.white()) * amp;
        const double r = hpR.high(rng.white()) * amp;
        put(m_dry, s0 + i, l, r);
        put(m_rev, s0 + i, l * 0.5, r * 0.5);
    }
}

// Saw and upper pulse go through a low-pass that closes after the attack, joined by an unfiltered
// sine for the low end. It is written to m_duck, so the kicks push it down.
void Synth::bassNote(double t, double len, int midi, double gain, double cutoff, double envAmount)
{
    const long long s0 = startIndex(t);
    const double release = 0.025;
    const int n = static_cast<int>((len + release) * m_rate);
    const int held = static_cast<int>(len * m_rate);
    const double hz = midiHz(midi);
    const double dt = hz / m_rate;
    // The sub starts at a quarter turn, which is the peak of the sine. The 3 ms attack starts from
    // zero and hides that jump.
    Osc saw(0.0), sub(0.25), upper(0.5);
    Svf lp;
    for (int i = 0; i < n; ++i) {
        const double tau = double(i) / m_rate;
        if ((i & 15) == 0)
            lp.set(cutoff * (1.0 + envAmount * std::exp(-tau / 0.085)), 1.5, m_rate);
        // The pulse runs slightly above the octave (2.003 instead of 2), so it beats slowly
        // against the saw.
        const double raw = 0.6 * saw.saw(dt) + 0.4 * upper.pulse(dt * 2.003, 0.5);
        double amp = std::min(1.0, tau / 0.003);
        // Linear release. The division can't be by zero: this runs only for held <= i < n.
        if (i >= held)
            amp *= 1.0 - double(i - held) / (n - held);
        const double x = std::tanh(1.4 * (lp.low(raw) + 0.4 * sub.sine(dt))) * amp * gain;
        put(m_duck, s0 + i, x, x);
    }
}

void Synth::padChord(double t, double len, const Chord &chord, double gain, double cut0, double cut1,
                     double attack)
{
    const long long s0 = startIndex(t);
    const double release = 0.9;
    const int n = static_cast<int>((len + release) * m_rate);
    const int held = static_cast<int>(len * m_rate);
    Rng rng(nextSeed());
    struct Voice
    {
        Osc osc;
        double dt;
        double gl, gr;
    };
    std::vector<Voice> voices;
    static const double kDetune[3] = {-0.11, 0.0, 0.12};
    static const double kPan[3] = {-0.75, 0.05, 0.8};
    for (int note : chord.notes) {
        for (int v = 0; v < 3; ++v) {
            // Each note gets three slightly detuned saws across the stereo field, twelve for a
            // four-note chord. Random starting phases keep them from all jumping together at the
            // beginning of the chord.
            Voice voice{Osc(rng.unit()), midiHz(note + kDetune[v]) / m_rate, 0.0, 0.0};
            panGains(kPan[v], voice.gl, voice.gr);
            voices.push_back(voice);
        }
    }
    Svf lpL, lpR;
    // The wobble is tied to song time, not to the start of the note: lfoPhase + tau * 0.23 equals
    // 0.23 * (t + tau). Chords that follow or overlap one another therefore move together.
    const double lfoPhase = t * 0.23;
    for (int i = 0; i < n; ++i) {
        const double tau = double(i) / m_rate;
        if ((i & 31) == 0) {
            // Stops at 1, so the cutoff holds at cut1 during the release.
            const double x = std::min(1.0, tau / len);
            const double lfo = 1.0 + 0.18 * std::sin(2.0 * kPi * (lfoPhase + tau * 0.23));
            const double fc = cut0 * std::pow(cut1 / cut0, x) * lfo;
            lpL.set(fc, 0.9, m_rate);
            lpR.set(fc * 1.05, 0.9, m_rate);
        }
        double l = 0.0, r = 0.0;
        for (Voice &v : voices) {
            const double s = v.osc.saw(v.dt);
            l += s * v.gl;
            r += s * v.gr;
        }
        double amp = std::min(1.0, tau / attack);
        // The exponential gives a natural decay, and the straight line makes sure it reaches zero
        // when the loop ends.
        if (i >= held)
            amp *= std::exp(-double(i - held) / (0.25 * m_rate)) * (1.0 - double(i - held) / (n - held));
        // Dividing by the voices and multiplying by 3 amounts to dividing by the number of chord
        // notes, so larger chords don't get louder.
        const double g = amp * gain / voices.size() * 3.0;
        const double outL = lpL.low(l) * g;
        const double outR = lpR.low(r) * g;
        put(m_duck, s0 + i, outL, outR);
        put(m_rev, s0 + i, outL * 0.5, outR * 0.5);
    }
}

// Written to m_dry, so unlike bass, pads and arpeggio it doesn't dip under the kicks. It also
// feeds the delay and the reverb.
void Synth::leadNote(double t, double len, int midi, double gain, double cutoff)
{
    const long long s0 = startIndex(t);
    const double release = 0.14;
    const int n = static_cast<int>((len + release) * m_rate);
    const int held = static_cast<int>(len * m_rate);
    const double hz = midiHz(midi);
    Osc sawA(0.0), sawB(0.33), pulse(0.71);
    Svf lp;
    for (int i = 0; i < n; ++i) {
        const double tau = double(i) / m_rate;
        if ((i & 15) == 0)
            lp.set(cutoff * (1.0 + 2.5 * std::exp(-tau / 0.12)), 1.8, m_rate);
        // Vibrato waits 180 ms, then grows over 300 ms to 0.22 of a semitone. Notes that end
        // sooner stay straight.
        const double vibDepth = std::clamp((tau - 0.18) / 0.3, 0.0, 1.0) * 0.22;
        const double f = hz * std::pow(2.0, vibDepth * std::sin(2.0 * kPi * 5.6 * tau) / 12.0);
        const double dt = f / m_rate;
        // The pulse width drifts between 0.2 and 0.4, which keeps long notes moving.
        const double raw = 0.4 * sawA.saw(dt * 1.003) + 0.4 * sawB.saw(dt * 0.997)
                           + 0.3 * pulse.pulse(dt, 0.3 + 0.1 * std::sin(2.0 * kPi * 0.7 * tau));
        // A 6 ms attack, then a fall from full level towards 72 percent for as long as the note is
        // held.
        double amp = std::min(1.0, tau / 0.006) * (0.72 + 0.28 * std::exp(-tau / 0.2));
        if (i >= held)
            amp *= 1.0 - double(i - held) / (n - held);
        const double x = lp.low(raw) * amp * gain;
        put(m_dry, s0 + i, x, x);
        put(m_dly, s0 + i, x * 0.45, x * 0.45);
        put(m_rev, s0 + i, x * 0.3, x * 0.3);
    }
}

// A pluck: the level decays from the start with no held stage, so len mostly sets where the sound
// is cut off. The last 15 ms fade out to avoid a click.
void Synth::arpNote(double t, double len, int midi, double gain, double cutoff, double pan)
{
    const long long s0 = startIndex(t);
    const int n = static_cast<int>((len + 0.02) * m_rate);
    const double dt = midiHz(midi) / m_rate;
    Osc saw(0.0), sq(0.5);
    Svf lp;
    double gl, gr;
    panGains(pan, gl, gr);
    for (int i = 0; i < n; ++i) {
        const double tau = double(i) / m_rate;
        if ((i & 15) == 0)
            lp.set(cutoff * (1.0 + 2.0 * std::exp(-tau / 0.05)), 2.2, m_rate);
        const double raw = 0.6 * saw.saw(dt) + 0.35 * sq.pulse(dt * 1.002, 0.25);
        const double amp = std::min(1.0, tau / 0.002) * std::exp(-tau / 0.13)
                           * std::min(1.0, (n - i) / (0.015 * m_rate));
        const double x = lp.low(raw) * amp * gain;
        put(m_duck, s0 + i, x * gl, x * gr);
        put(m_dly, s0 + i, x * gl * 0.25, x * gr * 0.25);
    }
}

// ---------------------------------------------------------------- arrangement

void Synth::composeDrums()
{
    // Intro: a muffled pulse with shaker, then silence before the hit.
    for (int b = -16; b <= -8; ++b) {
        const double x = (b + 16) / 8.0;
        // Nine kicks grow from gain 0.35 and tone 0.05 to 0.75 and 0.3. They pass false, so the
        // intro's bass and pads don't pump.
        kick(beatTime(b), 0.35 + 0.4 * x, 0.05 + 0.25 * x, false);
        if (b >= -12)
            hat(beatTime(b + 0.5), 0.05 + 0.05 * x, 0.03, 0.3);
    }
    riser(beatTime(-16), kHit, 0.3, 300.0, 6000.0);
    impact(kHit, 1.0);

    // Snare roll from the hit into the drop.
    for (double b = -6.0; b < -0.01; b += (b < -2.0 ? 0.5 : 0.25)) {
        // Half beats from -6, then quarter beats from -2: sixteen hits in all. These steps are
        // exact in binary, and the -0.01 limit keeps a hit off the drop itself. Squaring x saves
        // most of the growth for the end.
        const double x = (b + 6.0) / 6.0;
        snare(beatTime(b), 0.12 + 0.4 * x * x);
    }
    riser(kHit + 0.5, kDrop, 0.28, 500.0, 9000.0);
    swoosh(kDrop, 1.6, 0.3);
    impact(kDrop, 1.0);

    // The groove, beat by beat.
    for (int b = 0; b < kLastBeat; ++b) {
        const double t = beatTime(b);
        const double th = beatTime(b + 0.5);
        const int pos = b % 4;
        const bool outro = b >= kOutroBeat;
        // The busier groove, with a quiet snare and an extra hat, runs from the lift until the
        // outro.
        const bool busy = t >= kLift - 1e-4 && !outro;
        if (drumsFull(t)) {
            kick(t, 1.0, 1.0, true);
            // Claps fall on the second and fourth beats of a bar and stop one bar into the outro;
            // the last is on beat 147.
            if ((pos == 1 || pos == 3) && b < kOutroBeat + 4) {
                clap(t, 0.6);
                if (busy)
                    snare(t, 0.22);
            }
            if (busy)
                hat(t, 0.05, 0.02, -0.3);
            // A crash opens every 16 beats. Beat 0 and the second drop are left out because their
            // impact() already brings one.
            if (pos == 0 && b % 16 == 0 && b != 0 && b != kDrop2Beat)
                crash(t, 0.3);
        }
        // Something on every half beat: the open hat.
        if (drumsFull(th))
            hat(th, outro ? 0.26 : 0.38, busy ? 0.1 : 0.075, 0.2);
        if (t >= kLeadIn - 1e-4 && !outro) {
            for (double q : {0.25, 0.75}) {
                const double tq = beatTime(b + q);
                // Each sixteenth is tested by its own time, so a break that starts inside a beat
                // silences just the hats that fall in it.
                if (drumsFull(tq))
                    hat(tq, q < 0.5 ? 0.1 : 0.15, 0.025, -0.25);
            }
        }
    }

    // Break 1: fill under the flashing pictures, impact when the groove returns.
    tom(kBreak1, 0.7, 190.0, -0.4);
    snare(kBreak1, 0.5);
    crash(kBreak1, 0.7);
    // These fill positions are beat numbers, while the start and end of the break come from
    // ShowCues. If those cues move, the beats here must be moved by hand.
    snare(beatTime(7.375), 0.25);
    tom(beatTime(7.5), 0.6, 150.0, 0.0);
    snare(beatTime(7.625), 0.3);
    tom(beatTime(7.75), 0.6, 118.0, 0.4);
    snare(beatTime(7.875), 0.35);
    snare(beatTime(8.0), 0.45);
    snare(beatTime(8.125), 0.5);
    impact(kBreak1End, 0.9);
    // Placed at the cue time itself, and recorded, so the bass and pads dip with the return of the
    // groove.
    kick(kBreak1End, 1.0, 1.0, true);

    // Lead entry and the lift.
    swoosh(kLeadIn, 1.4, 0.22);
    impact(kLeadIn, 0.8);
    crash(kLeadIn, 0.3);
    swoosh(kLift, 1.2, 0.22);
    impact(kLift, 0.8);
    crash(kLift, 0.3);

    // Break 2.
    tom(kBreak2, 0.7, 210.0, 0.4);
    snare(kBreak2, 0.5);
    crash(kBreak2, 0.7);
    // Like the first fill, this one uses fixed beats that have to match kBreak2.
    snare(beatTime(39.25), 0.3);
    snare(beatTime(39.375), 0.3);
    tom(beatTime(39.5), 0.6, 165.0, 0.0);
    snare(beatTime(39.625), 0.35);
    tom(beatTime(39.75), 0.65, 130.0, -0.4);
    tom(beatTime(39.875), 0.65, 105.0, -0.5);
    impact(kBreak2End, 0.9);
    kick(kBreak2End, 1.0, 1.0, true);

    // Breakdown: the drums drop out, then build back towards the second drop.
    impact(kBreakdown, 1.0);
    for (int b = kBuildBeat; b < kDrop2Beat; ++b) {
        // x runs from 0 to 15/16 across the 16 beats. drumsFull() is false here, so the groove
        // loop doesn't play these beats as well.
        const double x = double(b - kBuildBeat) / (kDrop2Beat - kBuildBeat);
        hat(beatTime(b + 0.5), 0.06 + 0.1 * x, 0.05, 0.2);
        if (b >= kBuildBeat + 8)
            kick(beatTime(b), 0.55 + 0.3 * x, 0.1 + 0.5 * x, true);
    }
    for (double b = kDrop2Beat - 4.0; b < kDrop2Beat - 0.01; b += (b < kDrop2Beat - 2.0 ? 0.5 : 0.25)) {
        // Four half-beat hits from beat 76, then eight quarter-beat hits from beat 78.
        const double x = (b - (kDrop2Beat - 4.0)) / 4.0;
        snare(beatTime(b), 0.15 + 0.35 * x);
    }
    riser(beatTime(kBuildBeat), beatTime(kDrop2Beat), 0.32, 250.0, 9000.0);
    swoosh(beatTime(kDrop2Beat), 2.0, 0.3);
    impact(beatTime(kDrop2Beat), 1.0);

    // One-beat break inside the second drop.
    tom(beatTime(kMiniBreakBeat), 0.65, 200.0, -0.4);
    // Four toms on the sixteenths of the silent beat, falling in pitch and moving from left to
    // right.
    tom(beatTime(kMiniBreakBeat + 0.25), 0.6, 165.0, -0.1);
    tom(beatTime(kMiniBreakBeat + 0.5), 0.6, 135.0, 0.2);
    tom(beatTime(kMiniBreakBeat + 0.75), 0.65, 110.0, 0.5);
    crash(beatTime(kMiniBreakBeat + 1), 0.4);

    // The end.
    impact(beatTime(kLastBeat), 0.9);
    // Not recorded as a ducking kick, so the last chord and bass note ring at their full level.
    kick(beatTime(kLastBeat), 1.0, 1.0, false);
}

void Synth::composeBass()
{
    // Intro: long, dark notes that open up towards the hit.
    for (int bar = -6; bar <= -4; bar += 2)
        bassNote(beatTime(4 * bar), 8 * kBeat * 0.98, chordForBar(bar).bass, 0.2, 140.0 + 30.0 * (bar + 8), 0.4);
    // Held until 10 ms before the hit, whatever beat the hit falls on; only the short release
    // follows.
    bassNote(beatTime(-8), kHit - beatTime(-8) - 0.01, chordForBar(-2).bass, 0.32, 300.0, 0.6);
    // After the hit: pulsing eighths with the filter rising into the drop.
    for (double b = -6.5; b < -0.01; b += 0.5) {
        const double x = (b + 6.5) / 6.5;
        // The notes between beats jump up an octave. For b = -6.5, int(-13) % 2 is -1, which still
        // counts as true, so negative beats work.
        bassNote(beatTime(b), kBeat * 0.42, chordForBar(-1).bass + (int(b * 2) % 2 ? 12 : 0), 0.34,
                 250.0 + 900.0 * x * x, 2.0);
    }

    static const int kSteps[3] = {0, 12, 0};
    for (int b = 0; b < kLastBeat; ++b) {
        const int bar = b / 4;
        const Chord &c = chordForBar(bar);
        const double t = beatTime(b);
        // From the breakdown to beat 72 there is one long note per bar, with a cutoff rising from
        // 220 Hz at beat 48 to 720 Hz at beat 68.
        if (t >= kBreakdown - 1e-4 && b < kBuildBeat + 8) {
            if (b % 4 == 0)
                bassNote(t, 4 * kBeat * 0.98, c.bass, 0.36, 220.0 + 25.0 * (b - 48), 0.8);
            continue;
        }
        // The sixteenths stop at beat 152; the long outro note below starts there.
        if (b >= kOutroBeat + 8)
            break;
        // Offbeat pattern: the kick owns the beat, the bass the sixteenths after it.
        const double sweep = 0.5 + 0.5 * std::sin(2.0 * kPi * b / 32.0);
        // Swings between 350 and 1050 Hz over 32 beats.
        double cutoff = 350.0 + 700.0 * sweep;
        if (t >= kLift)
            cutoff *= 1.3;
        if (b >= kOutroBeat)
            cutoff *= 1.0 - 0.6 * (b - kOutroBeat) / 8.0;
        for (int s = 0; s < 3; ++s) {
            int note = c.bass + kSteps[s];
            // The last sixteenth of each bar goes to the fifth, leading into the next chord: over
            // C (36) it plays 43.
            if (b % 4 == 3 && s == 2)
                note = c.bass + 7;
            const double ts = beatTime(b + 0.25 * (s + 1));
            // Tested per note because the breakdown can start after the beat this note belongs to,
            // and the beat's own test above would miss that.
            if (ts >= kBreakdown - 1e-4 && ts < beatTime(kBuildBeat + 8) - 1e-4)
                continue;
            bassNote(ts, kBeat * 0.22, note, 0.34, cutoff, 2.5);
        }
    }
    // The gap between the last groove bar and the breakdown's first bar.
    bassNote(kBreakdown, beatTime(48) - kBreakdown - 0.01, chordForBar(11).bass, 0.36, 300.0, 1.0);
    // Outro: long notes, then the last one rings out under the final hit.
    bassNote(beatTime(kOutroBeat + 8), 4 * kBeat * 0.98, chordForBar((kOutroBeat + 8) / 4).bass, 0.36, 260.0, 0.5);
    // Note 38 is the bass of the Dm that ends the piece.
    bassNote(beatTime(kLastBeat), 2.6, 38, 0.4, 240.0, 1.5);
}

void Synth::composePads()
{
    // Intro: two bars per chord, the filter opening from murky to bright.
    for (int bar = -8; bar < 0; bar += 2) {
        // Each chord begins at the cutoff where the one before ended: 380 Hz, about 618, and so on
        // up to 2660. The very first has a 3 s attack, so the track grows out of silence.
        const double x0 = (bar + 8) / 8.0;
        const double x1 = (bar + 10) / 8.0;
        padChord(beatTime(4 * bar), 8 * kBeat, chordForBar(bar), 0.22, 380.0 * std::pow(7.0, x0),
                 380.0 * std::pow(7.0, x1), bar == -8 ? 3.0 : 0.25);
    }
    for (int bar = 0; bar < kLastBeat / 4; ++bar) {
        const double t = beatTime(4 * bar);
        double cut0, cut1, gain = 0.13;
        if (bar >= 12 && bar < 20) {
            // Breakdown: one long sweep over eight bars.
            cut0 = 330.0 * std::pow(12.0, (bar - 12) / 8.0);
            // Uses bar - 11 where cut0 uses bar - 12, so the end of one bar equals the start of
            // the next. Over the eight bars the cutoff goes from 330 to 3960 Hz.
            cut1 = 330.0 * std::pow(12.0, (bar - 11) / 8.0);
            gain = 0.2;
        } else if (bar >= kOutroBeat / 4) {
            // Three outro bars close the filter from 2200 to 660 Hz, again without a step between
            // bars.
            const double x = (bar - kOutroBeat / 4) / 3.0;
            cut0 = 2200.0 * std::pow(0.3, x);
            cut1 = 2200.0 * std::pow(0.3, x + 1.0 / 3.0);
            gain = 0.16;
        } else {
            // Even bars open the filter and odd bars close it, so it breathes every two bars.
            const bool up = bar % 2 == 0;
            cut0 = up ? 1100.0 : 2600.0;
            cut1 = up ? 2600.0 : 1300.0;
            if (bar >= 20)
                cut0 *= 1.2, cut1 *= 1.2;
        }
        padChord(t, 4 * kBeat, chordForBar(bar), gain, cut0, cut1, bar == 12 ? 0.5 : 0.08);
    }
    padChord(beatTime(kLastBeat), 2.6, chordForBar(kLastBeat / 4), 0.2, 1800.0, 250.0, 0.01);
}

void Synth::composeArp()
{
    // Steps up through two octaves of the chord and back down.
    static const int kPattern[16] = {0, 1, 2, 3, 4, 5, 6, 7, 6, 5, 4, 3, 2, 3, 4, 5};
    auto play = [this](double beat, double lenBeats, int step, double gain, double cutoff, int octave) {
        // floor() is needed before the drop: beat -0.25 belongs to bar -1, while a plain cast
        // would give bar 0 and the wrong chord.
        const int bar = static_cast<int>(std::floor(beat / 4.0));
        const Chord &c = chordForBar(bar);
        const int idx = kPattern[step & 15];
        // The low two bits choose the chord note, and indexes 4 to 7 repeat it an octave higher.
        // Index 6 over Dm is 65 + 12 = 77.
        const int note = c.notes[idx & 3] + 12 * (idx / 4) + 12 * octave;
        arpNote(beatTime(beat), lenBeats * kBeat * 0.9, note, gain, cutoff, (step & 1) ? 0.45 : -0.45);
    };

    // Intro: sixteenths from the muffled pulse up to the hit, then into the drop.
    int step = 0;
    // step counts every sixteenth, including the skipped ones, so the pattern stays locked to the
    // beat.
    for (double b = -24.0; b < -0.01; b += 0.25, ++step) {
        const double t = beatTime(b);
        // Leaves room around the hit, from 50 ms before it to 300 ms after.
        if (t >= kHit - 0.05 && t < kHit + 0.3)
            continue;
        if (b < -16.0 && std::fmod(b, 0.5) != 0.0)
            continue;
        // 6.755 is the distance in beats from the hit to the drop. It is written out here, so it
        // has to be kept in step with kHit and the tempo. x goes from 0 towards 1 on each side of
        // the hit.
        const double x = t < kHit ? (b + 24.0) / (24.0 - 6.755) : (b + 6.755) / 6.755;
        const double cutoff = t < kHit ? 300.0 * std::pow(10.0, x) : 1200.0 * std::pow(4.0, x);
        play(b, b < -16.0 ? 0.5 : 0.25, step, 0.08 + 0.03 * x, cutoff, 0);
    }
    for (double b = 0.0; b < kLastBeat; b += 0.25, ++step) {
        const double t = beatTime(b);
        if (t >= kBreakdown - 1e-4 && b < kDrop2Beat) {
            // Breakdown: eighths until the build, sixteenths after, filter climbing.
            if (b < kBuildBeat && std::fmod(b, 0.5) > 0.1)
                continue;
            // x is negative for notes between the breakdown cue and beat 48, so max() holds the
            // cutoff at 380 Hz until then.
            const double x = (b - 48.0) / (kDrop2Beat - 48.0);
            play(b, b < kBuildBeat ? 0.5 : 0.25, step, 0.09, 380.0 * std::pow(14.0, std::max(0.0, x)), 0);
            continue;
        }
        const double lfo = 0.5 - 0.5 * std::cos(2.0 * kPi * b / 16.0);
        double cutoff = 800.0 + 2600.0 * lfo;
        double gain = 0.09;
        int octave = 0;
        if (t >= kLift - 1e-4 && t < kBreakdown)
            octave = 1;
        // True for beats 96 to 127, where the division gives 3. The rest of the second drop stays
        // at the lower octave.
        if (b >= kDrop2Beat && static_cast<int>(b) / 32 % 2 == 1)
            octave = 1;
        if (b >= kOutroBeat) {
            const double x = (b - kOutroBeat) / (kLastBeat - kOutroBeat);
            cutoff *= 1.0 - 0.75 * x;
            gain *= 1.0 - 0.5 * x;
            octave = 0;
        }
        play(b, 0.25, step, gain, cutoff, octave);
    }
}

void Synth::composeLead()
{
    // beat counts from the start of the phrase and len is in beats. Each phrase fills 16 beats,
    // one cycle of four chords, so phrases must start where such a cycle starts: all start beats
    // below are multiples of 16.
    struct Note
    {
        double beat;
        double len;
        int midi;
    };
    // Over Dm - Bb - F - C.
    static const Note kPhraseA[] = {
        {0, 1.5, 69},  {1.5, 0.5, 74},  {2, 1, 77},    {3, 0.5, 76},  {3.5, 0.5, 74},
        {4, 1.5, 77},  {5.5, 0.5, 74},  {6, 1, 70},    {7, 1, 72},
        {8, 0.5, 69},  {8.5, 0.5, 72},  {9, 1, 77},    {10, 1.5, 81}, {11.5, 0.5, 79},
        {12, 1, 76},   {13, 0.5, 79},   {13.5, 1.5, 84}, {15, 0.5, 79}, {15.5, 0.5, 76},
    };
    static const Note kPhraseB[] = {
        {0, 1, 86},    {1, 0.5, 84},    {1.5, 1, 81},  {2.5, 0.5, 77}, {3, 1, 81},
        {4, 1.5, 82},  {5.5, 0.5, 81},  {6, 1, 77},    {7, 1, 74},
        {8, 0.5, 72},  {8.5, 0.5, 77},  {9, 0.5, 81},  {9.5, 1, 84},  {10.5, 0.5, 81}, {11, 1, 77},
        {12, 1, 79},   {13, 1, 76},     {14, 0.5, 72}, {14.5, 0.5, 67}, {15, 1, 64},
    };
    // Over Bb - C - Am - Dm in the breakdown: slow and low.
    static const Note kPhraseC[] = {
        {0, 2, 62},  {2, 1, 65},  {3, 1, 69},
        {4, 3, 67},  {7, 1, 64},
        {8, 2, 64},  {10, 1, 60}, {11, 1, 57},
        {12, 3.5, 62},
    };
    // Notes are held for 92 percent of their length so that repeated notes are heard apart.
    // transpose is in semitones, so 12 is one octave.
    auto phrase = [this](const Note *notes, int count, int startBeat, int transpose, double gain, double cutoff) {
        for (int i = 0; i < count; ++i)
            leadNote(beatTime(startBeat + notes[i].beat), notes[i].len * kBeat * 0.92,
                     notes[i].midi + transpose, gain, cutoff);
    };
    // Counted here because the arrays are passed on as plain pointers, which lose their size.
    const int nA = int(sizeof kPhraseA / sizeof kPhraseA[0]);
    const int nB = int(sizeof kPhraseB / sizeof kPhraseB[0]);
    const int nC = int(sizeof kPhraseC / sizeof kPhraseC[0]);

    phrase(kPhraseA, nA, 16, 0, 0.24, 2200.0);
    phrase(kPhraseB, nB, 32, 0, 0.24, 3000.0);
    // The slow phrase is heard twice: quietly at written pitch from beat 48, then louder and an
    // octave lower from beat 64. The calls needn't be in time order.
    phrase(kPhraseC, nC, kBuildBeat, -12, 0.3, 700.0);
    phrase(kPhraseC, nC, kBuildBeat - 16, 0, 0.14, 500.0);
    phrase(kPhraseA, nA, kDrop2Beat, 0, 0.24, 2600.0);
    phrase(kPhraseB, nB, kDrop2Beat + 16, 0, 0.24, 3200.0);
    phrase(kPhraseA, nA, kDrop2Beat + 32, 12, 0.17, 3400.0);
    phrase(kPhraseB, nB, kDrop2Beat + 48, 0, 0.24, 3600.0);
}

// ---------------------------------------------------------------- mix

void Synth::mixDown()
{
    // The breaks and the build add their kicks after the main groove, so the list is not in time
    // order, and the search below only moves forward.
    std::sort(m_kicks.begin(), m_kicks.end());
    Reverb reverb;
    const std::size_t dlyLen = static_cast<std::size_t>(std::llround(0.75 * kBeat * m_rate));
    std::vector<float> dlyL(dlyLen, 0.0f), dlyR(dlyLen, 0.0f);
    std::size_t dlyPos = 0;
    double dampL = 0.0, dampR = 0.0;
    double dcInL = 0.0, dcOutL = 0.0, dcInR = 0.0, dcOutR = 0.0;
    const double dcCoef = 1.0 - 2.0 * kPi * 20.0 / m_rate;
    std::size_t k = 0;
    std::vector<float> outL(m_frames), outR(m_frames);
    double peak = 0.0;

    for (std::size_t i = 0; i < m_frames; ++i) {
        const double t = double(i) / m_rate;
        // Moves k to the latest kick at or before t. It never goes back, so the whole track costs
        // one pass over the list.
        while (k + 1 < m_kicks.size() && m_kicks[k + 1] <= t)
            ++k;
        double duck = 1.0;
        // Before the first kick k is 0 but that kick is still to come, so its time has to be
        // checked.
        if (!m_kicks.empty() && m_kicks[k] <= t) {
            const double since = t - m_kicks[k];
            // The dip starts at 0.82, reaches about 0.41 within 3 ms and recovers with a 120 ms
            // time constant. Easing in avoids a click.
            duck = 1.0 - 0.6 * std::exp(-since / 0.12) * std::min(1.0, since / 0.004 + 0.3);
        }

        // Ping-pong delay, dotted eighth, darker with every repeat.
        const float dl = dlyL[dlyPos];
        const float dr = dlyR[dlyPos];
        const double in = 0.5 * (m_dly.l[i] + m_dly.r[i]);
        // The input enters on the left only. Each side is fed from the other's delayed output at
        // 0.45, so echoes alternate: left after 0.75 beat, right after 1.5. The 0.45 outside the
        // brackets is the low-pass that darkens them.
        dampL += 0.45 * ((in + dr * 0.45) - dampL);
        dampR += 0.45 * ((dl * 0.45) - dampR);
        dlyL[dlyPos] = static_cast<float>(dampL);
        dlyR[dlyPos] = static_cast<float>(dampR);
        if (++dlyPos >= dlyLen)
            dlyPos = 0;

        float rl = 0.0f, rr = 0.0f;
        // Part of the delay goes into the reverb as well, so the echoes sit in the same space.
        reverb.process(m_rev.l[i] + dl * 0.25f, m_rev.r[i] + dr * 0.25f, rl, rr);

        double l = m_dry.l[i] + duck * m_duck.l[i] + 0.6 * dl + rl;
        double r = m_dry.r[i] + duck * m_duck.r[i] + 0.6 * dr + rr;

        // A 10 ms fade-in; at the end a cosine curve passes one half at 120.4 s.
        double master = std::min(1.0, t / 0.01);
        if (t >= kFadeEnd)
            master = 0.0;
        else if (t > kFadeStart)
            master *= 0.5 + 0.5 * std::cos(kPi * (t - kFadeStart) / (kFadeEnd - kFadeStart));
        l *= master;
        r *= master;

        // Removes any constant offset with a high-pass at about 20 Hz. It needs the previous input
        // as well as the previous output, so dcIn must be stored after dcOut is computed.
        dcOutL = l - dcInL + dcCoef * dcOutL;
        dcInL = l;
        dcOutR = r - dcInR + dcCoef * dcOutR;
        dcInR = r;
        outL[i] = static_cast<float>(dcOutL);
        outR[i] = static_cast<float>(dcOutR);
        peak = std::max({peak, std::fabs(dcOutL), std::fabs(dcOutR)});
    }

    // The level before limiting, kept apart from the peak measured again below.
    m_rawPeak = peak;

    // Look-ahead peak limiter: the gain never exceeds what each sample needs
    // (so nothing is clipped), glides down ~2 ms ahead of a peak and recovers
    // over ~80 ms. It only touches the impacts and the loudest kicks.
    const double ceiling = kLimiterCeiling;
    std::vector<float> gain(m_frames);
    for (std::size_t i = 0; i < m_frames; ++i) {
        const double a = std::max(std::fabs(outL[i]), std::fabs(outR[i]));
        // The gain this sample needs on its own: a level of 2.6 against the 1.3 ceiling gives 0.5.
        // One gain serves both sides, so the stereo image doesn't shift.
        gain[i] = static_cast<float>(a > ceiling ? ceiling / a : 1.0);
    }
    const double attack = 1.0 - std::exp(-1.0 / (0.002 * m_rate));
    const double recover = 1.0 - std::exp(-1.0 / (0.08 * m_rate));
    double g = 1.0;
    // Running backwards turns the recovery into a ramp that comes down before each peak. The loop
    // test decrements first, so the unsigned index also handles sample 0 and stops correctly.
    for (std::size_t i = m_frames; i-- > 0;) {
        g = std::min<double>(gain[i], g + (1.0 - g) * attack);
        gain[i] = static_cast<float>(g);
    }
    g = 1.0;
    peak = 0.0;
    for (std::size_t i = 0; i < m_frames; ++i) {
        // The forward pass adds the slow recovery after each peak. min() against the stored gain
        // keeps the result at or below what the first pass allowed.
        g = std::min<double>(gain[i], g + (1.0 - g) * recover);
        outL[i] = static_cast<float>(outL[i] * g);
        outR[i] = static_cast<float>(outR[i] * g);
        // Measured again because the limiter has changed the peak, and the final scaling depends
        // on it.
        peak = std::max({peak, std::fabs(double(outL[i])), std::fabs(double(outR[i]))});
    }

    // -1.5 dBFS leaves room for the MP3 encoder's overshoot (decoded peak ~ -0.6 dBFS).
    const double scale = peak > 0.0 ? std::pow(10.0, -1.5 / 20.0) / peak : 1.0;
    // Samples are interleaved, left then right. A completely silent mix uses scale 1 and so avoids
    // a division by zero.
    m_pcm.resize(m_frames * 2);
    for (std::size_t i = 0; i < m_frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            // The loudest sample ends up at about 0.841 * 32767, or 27570.
            const double v = (c ? outR[i] : outL[i]) * scale * 32767.0;
            m_pcm[2 * i + c] = static_cast<std::int16_t>(std::clamp<long>(std::lround(v), -32767, 32767));
        }
    }
}

// The compose calls run in a fixed order because they share one seed sequence. Call this once per
// object: the buses are emptied at the end, while put() checks positions against m_frames and not
// against the size of the bus.
void Synth::render()
{
    composeDrums();
    composeBass();
    composePads();
    composeArp();
    composeLead();
    mixDown();
    for (Bus *bus : {&m_dry, &m_duck, &m_rev, &m_dly}) {
        // Swapping with an empty vector gives the memory back; clear() would keep it allocated.
        std::vector<float>().swap(bus->l);
        std::vector<float>().swap(bus->r);
    }
}

// Writes a 44-byte header and then the samples, replacing any existing file. Returns false if the
// file can't be opened or a write comes up short, in which case a partial file may remain.
bool Synth::writeWav(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(m_pcm.size() * 2);
    QByteArray header;
    // Builds numbers byte by byte, lowest first, as WAV requires, so the result doesn't depend on
    // the machine's byte order.
    auto u32 = [&header](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header.append(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&header](std::uint16_t v) {
        header.append(static_cast<char>(v & 0xff));
        header.append(static_cast<char>(v >> 8));
    };
    header.append("RIFF");
    // The size that follows RIFF leaves out the first 8 bytes: 4 for WAVE, 24 for the format chunk
    // and 8 for the data chunk's header make 36, plus the samples.
    u32(36 + dataBytes);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);                                   // PCM
    u16(2);                                   // stereo
    u32(static_cast<std::uint32_t>(m_rate));
    // Bytes per second: two channels of two bytes each make 4 per frame.
    u32(static_cast<std::uint32_t>(m_rate) * 4);
    u16(4);                                   // block align
    u16(16);                                  // bits per sample
    header.append("data");
    u32(dataBytes);
    if (file.write(header) != header.size())
        return false;
    // Left unfilled because the loop below writes every byte: two for each sample.
    QByteArray body(static_cast<qsizetype>(dataBytes), Qt::Uninitialized);
    char *p = body.data();
    for (std::int16_t s : m_pcm) {
        // Converted to unsigned first so that the shift and mask work on plain bits: -2 becomes
        // 0xFFFE and is written as FE FF.
        const auto u = static_cast<std::uint16_t>(s);
        *p++ = static_cast<char>(u & 0xff);
        *p++ = static_cast<char>(u >> 8);
    }
    return file.write(body) == body.size();
}
