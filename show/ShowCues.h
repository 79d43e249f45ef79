// The show's moments in seconds of the music, and the time windows the scene
// is scripted on. Shared with the data generator, which writes the music to
// these moments, so this header depends on nothing.
#pragma once

namespace ShowCues {

// Tempo of the music, in beats per minute from the drop on.
constexpr double kBpm = 95.1;
// One beat as the scene counts it: 60 / kBpm one step (ulp) below what the
// division rounds to; the generator divides, the pictures keep this value.
constexpr double kBeat = 0.6309148264984227;
constexpr double kHalfBeat = kBeat / 2;

// The impact in the intro; its picture flashes up for a moment.
constexpr double kHit = 15.827;
// Beat 0: the full groove starts.
constexpr double kDrop = 20.089;
// The scene's pictures come in a tenth of a second after the drop.
constexpr double kPicturesIn = kDrop + 0.1;
// First short break with a fill; the background flashes twice, the second
// time from the fill's middle, and the groove returns at its end.
constexpr double kBreak1 = 24.653;
constexpr double kBreak1Fill = 24.967;
constexpr double kBreak1End = 25.286;
// The lead melody enters.
constexpr double kLeadIn = 30.014;
// Busier drums, the arpeggio an octave up.
constexpr double kLift = 35.16;
// Second short break, flashing as the first.
constexpr double kBreak2 = 44.723;
constexpr double kBreak2Fill = 45.062;
constexpr double kBreak2End = 45.4;
// Drums out, pads and bass carry on; the scene's pictures go.
constexpr double kBreakdown = 49.85;

// The show goes on this long after the music is heard to its end, live and
// in an export.
constexpr double kAfterMusic = 2.0;

// An animator's window: from `start` for `duration` seconds, both edges included.
struct Window
{
    double start = 0.0;
    double duration = 0.0;
};

constexpr Window between(double start, double end)
{
    return {start, end - start};
}

// The intro's picture, on the hit.
constexpr Window kHitFlash = {kHit, 0.455};
// Background, star and noise: the scene from its pictures' entry to the breakdown.
constexpr Window kScene = between(kPicturesIn, kBreakdown);
// The first picture, until the first break.
constexpr Window kFirstPicture = between(kPicturesIn, kBreak1);
// The switching band, from the first break's end until the lead comes in.
constexpr Window kBand = between(kBreak1End, kLeadIn);
// The logo, while the lead plays before the lift.
constexpr Window kLogo = between(kLeadIn, kLift);
// The first strips, from the lift to the second break (its end one step past
// kBreak2 - kLift, as the show has always had it).
constexpr Window kFirstSlices = {kLift, 9.563000000000004};
// The second strips, from the second break's end to the breakdown.
constexpr Window kSecondSlices = between(kBreak2End, kBreakdown);
// The beat-driven layers: image switching, strip jitter and the spectrum run
// from the drop for 100 s, into the music's closing fade.
constexpr Window kFromDrop = {kDrop, 100.0};
// Bounce and shake on the half beat, until well after their pictures have gone.
constexpr Window kHalfBeatMotion = {kDrop, 60.591};

// From `time` on, the background shows the texture registered as `texture`.
struct BackgroundSwitch
{
    double time = 0.0;
    const char* texture = nullptr;
};

// Plain "bg" outside the breaks; in each, "bgs" then "bghs" from the fill's
// middle, and "bg" again as the next layer comes in.
constexpr BackgroundSwitch kBackgroundSwitches[] = {
    {kBreak1, "bgs"}, {kBreak1Fill, "bghs"}, {kBreak1End, "bg"},
    {kBreak2, "bgs"}, {kBreak2Fill, "bghs"}, {kBreak2End, "bg"},
};

} // namespace ShowCues
