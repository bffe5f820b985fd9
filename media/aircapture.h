#pragma once

// Measures what went on air from a recording of the station's output (the
// sound server's monitor) and, when given, the station's as-run log: where
// each item starts and ends, its loudness, how it overlaps the one before,
// the shape of its fade-out, the silences, and for talk the talk's level
// over the music under it.
//
// How items are told apart in a mix: the capture is cut into short-time
// spectra (a Hann window of about 93 ms, 10 ms apart, libavutil's av_tx real
// DFT). Each item gets a signature from the average spectrum of the middle of
// its stretch, where it most likely plays alone:
//  - a tonal item (most of its energy in narrow peaks that stand 10 dB over
//    their surroundings, as the station's generated chords and most sustained
//    notes) is the set of those peak bins, less the bins of its tonal
//    neighbours' peaks; its own level in a window is the energy in its bins
//    less the noise floor of the bins around them, so broadband sound over it
//    (talk) does not count as the item;
//  - a broadband item (talk, noise) is every bin within 35 dB of its
//    strongest, less the peak bins of its tonal neighbours (the music under
//    or around it).
// An item is heard in a window when its own level is over -50 dBFS (or 6 dB
// over what its bins steadily held just before, when a neighbour leaks into
// them) and four times over the chance swings of the floor taken out. It
// starts at the first window, near where the log (or the capture's onsets)
// places it, that begins a heard run longer than a window plus 50 ms (so a
// click's splatter is no start); it ends at the last such run before a
// second unheard. A tonal item found under louder sound (speech over its
// partials holds the floor test back) starts where its bins first rose over
// the threshold and stayed within 20 dB of the level it then held. A song
// found from the very first window of its search (a recording that lags its
// log lines) is sought again from where the songs were heard against their
// lines. A window's level stands for the sound at its middle. When
// louder sound hides an item's end (a song fading under talk), the end is
// where the straight line of its fade (amplitude against time, 2 to 12 dB
// down) reaches the threshold.
//
// Levels are RMS relative to full scale (a full-scale square wave is
// 0 dBFS, a full-scale sine -3 dBFS). Loudness is EBU R128 integrated
// loudness (libebur128) over the item's audible span: of the mix itself
// where no other item sounds in that span, otherwise of the item's own
// bins, taken out of the mix channel by channel (each window's spectrum
// masked to the signature and transformed back, weighted overlap-add), with
// the mix itself over a stretch of 3 s or more in which a song sounds alone
// (its bins leave out its partials next to a neighbour's). A
// mono capture is measured as dual mono (heard on both speakers).
//
// Fade-out: the item's own level averaged over 0.5 s (which evens out a
// tremolo or beat of up to 2 Hz, as the station's chords have) is followed
// back from its end to where it was last within 1 dB of its usual level (its
// 90th percentile), then back along the fade's line to where it left that
// level (by at most 15 % of its length). Shorter than 0.3 s counts as no
// fade (the item stops at full level: the averaging alone makes a cut look
// 0.15 s long). A fade is monotonic when, while it is 10 dB over the
// threshold, its level rises by no more than 1 dB in any 50 ms and never
// climbs 3 dB over the lowest it had reached. A fade that ends under a talk
// is judged over its first 15 dB only (below, a voice's harmonics on the
// item's partials outweigh it), its level taken against the floor of the
// quieter guard bins and without the loudest 30 % of each 0.5 s.
//
// Limits: the figures are as good as the separation. Two tonal items whose
// partials share most bins (bases closer than about 15 Hz) are not told
// apart; real music, whose spectrum is wide and changing, mostly reads as
// broadband, so overlaps of two songs are then rough (their signatures shut
// each other's bins out) and the start follows the first rise of the leftover
// bins. Talk over talk is not separated. Without a log, items are found at
// onsets of new, lasting spectral peaks or broadband sound after silence;
// speech starting over music is then not found as an item, and no item is
// known as talk. Times come to within about 25 ms for fades and cuts; an
// end hidden under talk to within 0.1 s (the tremolo under the talk is not
// seen), under a voice to within 0.4 s (its harmonics lift the floor the
// item is measured against, and it reads early); a song coming in under a
// voice starts to within about 0.06 s, but up to 0.25 s early where the
// voice's harmonics lie on its partials as it comes in (they read as the
// song's first rise). An end read just as another item comes in with a
// partial near the ending item's own (134 Hz apart, seen once) can read up
// to 0.3 s late: the newcomer's skirt keeps the ending item's bins lit. Memory: the capture as floats (4 bytes a sample); spectra are
// computed as needed, not kept.

#include "media/asrunlog.h"
#include "media/wavcapture.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cmath>
#include <vector>

struct AirFade
{
    bool present = false;   // false: the item ends at full level
    bool monotonic = false; // its level only falls (ripples allowed)
    double length = 0;      // seconds from the fade's start to the audible end
};

struct AirItem
{
    QString name;
    QString path; // as logged; empty without a log
    bool talk = false;
    bool found = false;  // false: the item could not be told apart in the capture
    double placed = NAN; // seconds into the capture where the log or the onsets put it
    double start = NAN;  // audible start, seconds into the capture
    double end = NAN;    // audible end
    double loudness = NAN; // LUFS over [start, end]; NaN when too short or silent
    double overlap = NAN;  // the previous item's end minus this start; negative: a gap
    AirFade fade;
    // Talk only: the talk's level over the end of the item before it while
    // both sound (dB; NaN when that item is no music or ends before the
    // talk, or they sound together for less than 0.2 s), and whether the next item started only after
    // the talk ended (with the time between them; negative: it started under
    // the talk).
    double talkOverMusic = NAN;
    bool nextAfterTalk = false;
    double gapAfterTalk = NAN;
};

struct AirSilence
{
    double start = 0;
    double length = 0;
};

struct AirReport
{
    int rate = 0;
    int channels = 0;
    double seconds = 0;
    QDateTime captureStart; // invalid when not given
    QList<AirItem> items;
    QList<AirSilence> silences;
};

class AirCapture
{
public:
    // The thresholds of the measures (dBFS as above, seconds).
    static constexpr double AudibleDb = -50;
    static constexpr double SilenceDb = -50;
    static constexpr double MinSilence = 0.5;

    // Keeps a reference: `pcm` must outlive this.
    explicit AirCapture(const PcmCapture& pcm);
    ~AirCapture();
    AirCapture(const AirCapture&) = delete;
    AirCapture& operator=(const AirCapture&) = delete;

    // Every stretch of the whole mix below SilenceDb longer than MinSilence.
    QList<AirSilence> silences() const;
    // Where new items seem to start, from the capture alone (seconds).
    QList<double> onsets();
    // The first moment the mix rises above AudibleDb; NaN when it never does.
    double firstSound() const;

    // The whole analysis. With log entries, they name and place the items:
    // by `captureStart` (the wall time of the capture's first sample) when it
    // is valid, otherwise with the first entry at the first sound. Without
    // entries, the items are the capture's onsets, named "item N".
    AirReport analyse(const QList<AsRunEntry>& log, const QDateTime& captureStart);

    // EBU R128 integrated loudness of [from, to) seconds of the capture
    // (LUFS; NaN when shorter than a 400 ms block or silent).
    double loudness(double from, double to) const;

private:
    const PcmCapture& m_pcm;
    int m_window = 0; // samples in a spectrum's window
    int m_hop = 0;    // samples between windows
    std::vector<float> m_mixPower; // the whole mix's mean square per hop (20 ms windows)

    qint64 frameCount() const;
    double frameTime(qint64 f) const { return double(f) * m_hop / m_pcm.rate; }
    qint64 frameAt(double seconds) const;
};
