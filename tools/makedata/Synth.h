#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Offline synthesiser for the show's soundtrack "gorvakdritt".
//
// The piece is composed directly against the show's timeline: 95.1 BPM with
// the beat grid anchored at the drop (20.089 s), a hit at 15.827 s, short
// breaks at 24.653 s and 44.723 s, a breakdown at 49.85 s and an outro that
// fades out shortly after 121 s. Every instrument is rendered note by note
// into stereo buses with a per-sample loop, then the buses are mixed
// (sidechain ducking, delay, reverb) and normalised to -1.5 dBFS.
//
// All randomness comes from fixed seeds, so every run gives identical output.
class Synth
{
public:
    explicit Synth(int sampleRate = 44100, double seconds = 122.0);

    void render();
    bool writeWav(const QString &path) const;

    int sampleRate() const { return m_rate; }
    std::size_t frames() const { return m_frames; }
    double rawPeak() const { return m_rawPeak; }

private:
    struct Bus
    {
        std::vector<float> l;
        std::vector<float> r;
    };
    struct Chord
    {
        int bass;
        int notes[4];
    };

    // Arrangement, one pass per part.
    void composeDrums();
    void composeBass();
    void composePads();
    void composeArp();
    void composeLead();

    // Instruments. Times are in seconds, pitches in MIDI note numbers.
    void kick(double t, double gain, double tone, bool duckOthers);
    void clap(double t, double gain);
    void snare(double t, double gain);
    void hat(double t, double gain, double decay, double pan);
    void crash(double t, double gain);
    void impact(double t, double gain);
    void tom(double t, double gain, double hz, double pan);
    void riser(double t0, double t1, double gain, double f0, double f1);
    void swoosh(double tEnd, double length, double gain);
    void bassNote(double t, double len, int midi, double gain, double cutoff, double envAmount);
    void padChord(double t, double len, const Chord &chord, double gain, double cut0, double cut1,
                  double attack);
    void leadNote(double t, double len, int midi, double gain, double cutoff);
    void arpNote(double t, double len, int midi, double gain, double cutoff, double pan);

    void mixDown();

    static const Chord &chordForBar(int bar);
    long long startIndex(double t) const;
    std::uint32_t nextSeed();
    void put(Bus &bus, long long i, double l, double r);

    int m_rate;
    std::size_t m_frames;
    Bus m_dry;   // straight to the master
    Bus m_duck;  // pumped by the kick before the master
    Bus m_rev;   // reverb send
    Bus m_dly;   // ping-pong delay send
    std::vector<double> m_kicks;
    std::vector<std::int16_t> m_pcm;
    double m_rawPeak = 0.0;
    std::uint32_t m_seed = 0x2545F491u;
};
