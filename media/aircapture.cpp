#include "media/aircapture.h"

#include "media/shortspectra.h"

#include <ebur128.h>

#include <algorithm>
#include <numeric>

namespace {

constexpr double Audible = 1e-5;    // -50 dBFS as mean square
constexpr double FrameSeconds = 0.01; // hop between spectra
constexpr int Sustain = 5;          // windows (50 ms) a rise must last
constexpr double StartSeconds = 0.5; // a tonal item's start holds this long
constexpr double VanishSeconds = 1.0; // below the threshold this long: gone
constexpr double SmoothSeconds = 0.5; // averaging of the fade-out level
constexpr double MinFade = 0.3;
constexpr int Neighbours = 2; // items on either side whose bins are shut out
constexpr double SpeechLowHz = 80; // below: hum, not speech
// A talk is sought from this long before where the songs' logged starts,
// moved by how late the songs were heard against their log lines, put it.
constexpr double TalkSearchBefore = 1.5, TalkSearchAfter = 2.0;
// A song is sought this long around its log line first.
constexpr double SongSearchBefore = 1.5, SongSearchAfter = 2.0;
// How far from their log lines the songs may be heard (the recording's
// clock against the station's), and when none is found.
constexpr double MostLag = -2.5, LeastLag = 1.5, UsualLag = 0.5;
// An item heard alone this long is measured from the mix there.
constexpr double MinSoloSeconds = 3.0;
// A talk is compared with the music under it when they sound together this long.
constexpr double MinTalkOverMusic = 0.2;

double Db(double power) { return 10 * std::log10(std::max(power, 1e-20)); }

double Percentile(std::vector<float> v, double q)
{
    if (v.empty())
        return 0;
    const size_t at = std::min(v.size() - 1, size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + qsizetype(at), v.end());
    return v[at];
}

// Bins of `mask` widened by `by` on either side.
std::vector<char> Dilate(const std::vector<char>& mask, int by)
{
    const int n = int(mask.size());
    std::vector<char> out(mask.size(), 0);
    for (int b = 0; b < n; ++b)
        if (mask[size_t(b)])
            for (int d = std::max(0, b - by); d <= std::min(n - 1, b + by); ++d)
                out[size_t(d)] = 1;
    return out;
}

// What is known of one item while it is measured.
struct Work
{
    double placed = 0;
    double span = 0; // seconds from `placed` to the next item's
    double searchBefore = 0, searchAfter = 0; // around `placed`
    std::vector<float> average; // the mean power spectrum of its middle
    std::vector<char> peaks;    // bins of narrow peaks in `average`
    bool tonal = false;
    std::vector<int> signature;
    std::vector<int> guard; // bins around a tonal signature giving the floor
    std::vector<int> loud;  // bins taken out of the mix for its loudness
    qint64 from = 0, to = 0; // windows [from, to) of `own`
    std::vector<float> own;  // the item's own power per window, less the floor (may dip below 0)
    std::vector<float> noise; // the spread of the floor left in `own`, per window
    // A tonal item's own power less the floor the quieter guard bins give:
    // a voice's harmonics are lines that lift some guard bins and with them
    // the mean. Its fade's shape is read from this when a talk follows it.
    std::vector<float> quietOwn;
    bool underTalk = false; // a talk follows it, over its end
    double threshold = Audible;
    qint64 first = -1, last = -1; // windows of the audible start and end

    double ownAt(qint64 f) const { return f >= from && f < to ? own[size_t(f - from)] : 0.0; }
    // Whether the item sounds in window f: over the threshold and clear of
    // the floor's chance swings (four times their spread: neighbouring bins
    // of a Hann window are not independent).
    bool heard(qint64 f) const
    {
        return f >= from && f < to && own[size_t(f - from)] >= std::max(threshold, 4.0 * noise[size_t(f - from)]);
    }
};

// Whether louder sound hid the item's end: the floor's swings just after
// its last heard window `last` pass its threshold.
bool Hidden(const Work& w, qint64 last, double frameSeconds)
{
    const qint64 steps = qint64(std::lround(0.2 / frameSeconds));
    std::vector<float> after;
    for (qint64 f = last + 1; f <= last + steps && f < w.to; ++f)
        after.push_back(4 * w.noise[size_t(f - w.from)]);
    return !after.empty() && Percentile(after, 0.5) > w.threshold;
}

// An item's fade-out as its own level averaged over 0.5 s (the floor's
// mean taken out, so still unbiased under talk) shows it. Its shape, under
// a talk, from `quietOwn` and without the loudest 30 % of the windows of
// each 0.5 s: a voice's harmonic crossing the item's partials lifts a few
// windows at a time, the item's own tremolo every span alike.
struct FadeFit
{
    std::vector<double> smooth; // per window, w.first to w.last
    double usual = 0;  // its 90th percentile
    qint64 seen = 0;   // the last window within 1 dB of `usual`
    // The first descent from 2 to 12 dB down as a straight line in
    // amplitude (a fraction of the usual): at0 + slope * seconds.
    bool line = false;
    double slope = 0, at0 = 0;
};

FadeFit FitFade(const Work& w, double frameSeconds, double windowSeconds, bool shape = false)
{
    FadeFit fit;
    const qint64 half = std::max<qint64>(1, qint64(std::lround(SmoothSeconds / 2 / frameSeconds)));
    const qint64 n = w.last - w.first + 1;
    const bool trim = shape && !w.quietOwn.empty();
    fit.smooth.assign(size_t(n), 0.0);
    std::vector<double> span;
    for (qint64 i = 0; i < n; ++i) {
        span.clear();
        for (qint64 f = w.first + i - half; f <= w.first + i + half; ++f)
            span.push_back(!trim ? w.ownAt(f) : f >= w.from && f < w.to ? w.quietOwn[size_t(f - w.from)] : 0.0);
        size_t keep = span.size();
        if (trim) {
            keep = std::max<size_t>(1, span.size() * 7 / 10);
            std::nth_element(span.begin(), span.begin() + qsizetype(keep), span.end());
        }
        fit.smooth[size_t(i)] = std::accumulate(span.begin(), span.begin() + qsizetype(keep), 0.0) / double(keep);
    }
    fit.usual = Percentile(std::vector<float>(fit.smooth.begin(), fit.smooth.end()), 0.9);
    fit.seen = n - 1;
    while (fit.seen > 0 && fit.smooth[size_t(fit.seen)] < fit.usual * 0.794) // -1 dB
        --fit.seen;
    double sn = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    double lowest = fit.smooth[size_t(fit.seen)];
    for (qint64 i = fit.seen; i < n; ++i) {
        const double ratio = fit.smooth[size_t(i)] / fit.usual;
        if (fit.smooth[size_t(i)] > lowest * 1.26) // rising again: the first descent only
            break;
        lowest = std::min(lowest, fit.smooth[size_t(i)]);
        if (ratio > 0.631 || ratio < 0.063)
            continue;
        const double x = double(w.first + i) * frameSeconds + 0.5 * windowSeconds, y = std::sqrt(ratio);
        sn += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double den = sn * sxx - sx * sx;
    if (sn >= 5 && den > 0) {
        fit.slope = (sn * sxy - sx * sy) / den;
        fit.at0 = (sy - fit.slope * sx) / sn;
        fit.line = fit.slope < 0;
    }
    return fit;
}

} // namespace

AirCapture::AirCapture(const PcmCapture& pcm) : m_pcm(pcm)
{
    const int rate = std::max(pcm.rate, 1);
    // About 93 ms (4096 samples at 44.1 kHz): bins 10.8 Hz apart, enough to
    // part chords whose bases are 20 Hz apart.
    m_window = 1 << int(std::lround(std::log2(rate * 0.093)));
    m_hop = std::max(1, int(std::lround(rate * FrameSeconds)));
    const qint64 frames = frameCount();
    m_mixPower.assign(size_t(frames), 0.0f);
    const qint64 total = pcm.frames();
    const int ch = std::max(pcm.channels, 1);
    for (qint64 f = 0; f < frames; ++f) {
        const qint64 a = f * m_hop, b = std::min(total, a + 2 * qint64(m_hop));
        double sum = 0;
        for (qint64 i = a * ch; i < b * ch; ++i)
            sum += double(pcm.samples[size_t(i)]) * pcm.samples[size_t(i)];
        m_mixPower[size_t(f)] = b > a ? float(sum / double((b - a) * ch)) : 0.0f;
    }
}

AirCapture::~AirCapture() = default;

qint64 AirCapture::frameCount() const
{
    return (m_pcm.frames() + m_hop - 1) / m_hop;
}

qint64 AirCapture::frameAt(double seconds) const
{
    if (!std::isfinite(seconds))
        return 0;
    return std::clamp<qint64>(qint64(std::floor(seconds * m_pcm.rate / m_hop)), 0, frameCount());
}

QList<AirSilence> AirCapture::silences() const
{
    QList<AirSilence> out;
    const qint64 frames = frameCount();
    const double end = m_pcm.seconds();
    for (qint64 f = 0; f < frames;) {
        if (m_mixPower[size_t(f)] >= Audible) {
            ++f;
            continue;
        }
        qint64 g = f;
        while (g < frames && m_mixPower[size_t(g)] < Audible)
            ++g;
        // Windows f..g-1 (each 2 hops long) hold no sound: the silence runs
        // from the first one's start to the last one's end.
        const double from = frameTime(f);
        const double to = std::min(end, frameTime(g - 1 + 2));
        if (to - from > MinSilence)
            out << AirSilence{from, to - from};
        f = g;
    }
    return out;
}

double AirCapture::firstSound() const
{
    const qint64 frames = frameCount();
    for (qint64 f = 0; f + Sustain <= frames; ++f) {
        bool loud = true;
        for (int i = 0; i < Sustain && loud; ++i)
            loud = m_mixPower[size_t(f + i)] >= Audible;
        if (loud) // the sound began within the first loud window's second hop
            return f == 0 ? 0.0 : frameTime(f) + FrameSeconds;
    }
    return NAN;
}

QList<double> AirCapture::onsets()
{
    QList<double> found;
    // Sound after a silence.
    for (const AirSilence& s : silences())
        if (s.start + s.length < m_pcm.seconds() - MinSilence)
            found << s.start + s.length;
    const double first = firstSound();
    if (std::isfinite(first))
        found << first;

    // New, lasting sound: bins 20 dB over what they held 0.3 to 0.6 s
    // before, holding at least -50 dBFS together; the bins that were so in
    // its first 0.2 s must still carry a tenth of their power a second
    // later (a word of talk over music does not).
    ShortSpectra spectra(m_pcm, m_window, m_hop);
    const int bins = spectra.bins();
    constexpr int Block = 10; // windows per block of maxima
    constexpr int Ring = 8;
    std::vector<std::vector<float>> blockMax(Ring, std::vector<float>(size_t(bins), 0.0f));
    struct Pending
    {
        qint64 onset;
        std::vector<char> bins; // fresh at any window of its first 0.2 s
        double power = 0;
    };
    QList<Pending> pending;
    qint64 lastCandidate = -1000;
    const qint64 frames = frameCount();
    const int settle = 20, later = 100;
    for (qint64 f = 0; f < frames; ++f) {
        const std::vector<float>& p = spectra.power(f);
        const qint64 block = f / Block;
        std::vector<float>& current = blockMax[size_t(block % Ring)];
        if (f % Block == 0)
            std::fill(current.begin(), current.end(), 0.0f);
        double fresh = 0;
        std::vector<int> freshBins;
        for (int b = 2; b < bins; ++b) {
            float base = 0;
            for (qint64 j = block - 5; j <= block - 3; ++j)
                if (j >= 0)
                    base = std::max(base, blockMax[size_t(j % Ring)][size_t(b)]);
            if (p[size_t(b)] > 100 * std::max(base, 1e-12f)) {
                fresh += p[size_t(b)];
                freshBins.push_back(b);
            }
            current[size_t(b)] = std::max(current[size_t(b)], p[size_t(b)]);
        }
        if (fresh >= Audible && f - lastCandidate > later) {
            lastCandidate = f;
            pending << Pending{f, std::vector<char>(size_t(bins), 0), 0};
        }
        for (auto it = pending.begin(); it != pending.end();) {
            if (f <= it->onset + settle)
                for (int b : freshBins)
                    it->bins[size_t(b)] = 1;
            if (f == it->onset + settle) {
                for (int b = 0; b < bins; ++b)
                    if (it->bins[size_t(b)])
                        it->power += p[size_t(b)];
            } else if (f == it->onset + settle + later) {
                double now = 0;
                for (int b = 0; b < bins; ++b)
                    if (it->bins[size_t(b)])
                        now += p[size_t(b)];
                if (it->power >= Audible && now >= 0.1 * it->power)
                    found << frameTime(it->onset) + double(m_window) / m_pcm.rate - 0.25 * m_window / m_pcm.rate;
                it = pending.erase(it);
                continue;
            }
            ++it;
        }
    }
    // Sound running past the end of the capture counts when it lasted half
    // the wait.
    for (const Pending& pend : pending)
        if (pend.power >= Audible && frames - pend.onset > later / 2)
            found << frameTime(pend.onset) + 0.75 * m_window / m_pcm.rate;

    std::sort(found.begin(), found.end());
    QList<double> merged;
    for (double t : found)
        if (merged.isEmpty() || t - merged.last() > 1.0)
            merged << t;
    return merged;
}

// EBU R128 integrated loudness of interleaved samples; NaN when shorter
// than one 400 ms block or silent.
static double Loudness(const float* samples, qint64 frames, int channels, int rate)
{
    if (frames < qint64(0.4 * rate) || channels < 1)
        return NAN;
    ebur128_state* st = ebur128_init(unsigned(channels), unsigned(rate), EBUR128_MODE_I);
    if (!st)
        return NAN;
    if (channels == 1)
        ebur128_set_channel(st, 0, EBUR128_DUAL_MONO);
    double lufs = NAN;
    if (ebur128_add_frames_float(st, samples, size_t(frames)) != EBUR128_SUCCESS
        || ebur128_loudness_global(st, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
        lufs = NAN;
    ebur128_destroy(&st);
    return lufs;
}

double AirCapture::loudness(double from, double to) const
{
    const qint64 a = std::clamp<qint64>(qint64(std::llround(from * m_pcm.rate)), 0, m_pcm.frames());
    const qint64 b = std::clamp<qint64>(qint64(std::llround(to * m_pcm.rate)), a, m_pcm.frames());
    return Loudness(m_pcm.samples.data() + a * m_pcm.channels, b - a, m_pcm.channels, m_pcm.rate);
}

AirReport AirCapture::analyse(const QList<AsRunEntry>& log, const QDateTime& captureStart)
{
    AirReport report;
    report.rate = m_pcm.rate;
    report.channels = m_pcm.channels;
    report.seconds = m_pcm.seconds();
    report.captureStart = captureStart;
    report.silences = silences();
    const double length = m_pcm.seconds();
    const double windowSeconds = double(m_window) / m_pcm.rate;

    // Where the items are, to within a second or so.
    QList<Work> work;
    if (!log.isEmpty()) {
        const double first = firstSound();
        for (const AsRunEntry& e : log) {
            double at;
            if (captureStart.isValid())
                at = captureStart.msecsTo(e.time) / 1000.0;
            else
                at = (std::isfinite(first) ? first : 0.0) + log.first().time.msecsTo(e.time) / 1000.0;
            if (at < -1.0 || at >= length)
                continue;
            AirItem item;
            item.name = e.name();
            item.path = e.path;
            item.talk = e.talk;
            item.placed = at;
            report.items << item;
            Work w;
            w.placed = at;
            // How far either side of its line an item may be heard (the
            // recording lags the log; a line is cut to the second): a song
            // found at the very start of its first search is sought again
            // where the songs were heard (see below).
            w.searchBefore = (e.talk ? TalkSearchBefore : SongSearchBefore) - MostLag;
            w.searchAfter = e.talk ? TalkSearchAfter + LeastLag : SongSearchAfter;
            work << w;
        }
    } else {
        for (double t : onsets()) {
            AirItem item;
            item.name = QStringLiteral("item %1").arg(report.items.size() + 1);
            item.placed = t;
            report.items << item;
            Work w;
            w.placed = t;
            w.searchBefore = 0.5;
            w.searchAfter = 0.5;
            work << w;
        }
    }
    if (work.isEmpty())
        return report;

    ShortSpectra spectra(m_pcm, m_window, m_hop);
    const int bins = spectra.bins();
    const qsizetype count = work.size();

    // Signatures, from the middle of each item's stretch.
    for (qsizetype k = 0; k < count; ++k) {
        Work& w = work[k];
        const double until = k + 1 < count ? work[k + 1].placed : length;
        const double span = std::max(0.0, until - w.placed);
        w.span = span;
        const qint64 a = frameAt(w.placed + 0.3 * span), b = std::max(a + 1, frameAt(w.placed + 0.7 * span));
        const qint64 step = std::max<qint64>(1, (b - a) / 40);
        w.average.assign(size_t(bins), 0.0f);
        int taken = 0;
        for (qint64 f = a; f < b; f += step, ++taken) {
            const std::vector<float>& p = spectra.power(f);
            for (int i = 0; i < bins; ++i)
                w.average[size_t(i)] += p[size_t(i)];
        }
        for (float& v : w.average)
            v /= float(std::max(taken, 1));
        const float top = *std::max_element(w.average.begin(), w.average.end());
        // Narrow peaks: 10 dB over the median of the 33 bins around them.
        w.peaks.assign(size_t(bins), 0);
        double peakPower = 0, total = 0;
        std::vector<float> around;
        for (int i = 2; i < bins - 1; ++i) {
            total += w.average[size_t(i)];
            if (w.average[size_t(i)] < top * 1e-3f)
                continue;
            around.assign(w.average.begin() + std::max(0, i - 16), w.average.begin() + std::min(bins, i + 17));
            std::nth_element(around.begin(), around.begin() + qsizetype(around.size() / 2), around.end());
            if (w.average[size_t(i)] >= 10 * around[around.size() / 2]) {
                w.peaks[size_t(i)] = 1;
                peakPower += w.average[size_t(i)];
            }
        }
        // A talk's stretch holds the music around it: the log's word that it
        // is a talk holds.
        w.tonal = !report.items[k].talk && total > 0 && peakPower >= 0.5 * total;
    }
    for (qsizetype k = 0; k < count; ++k) {
        Work& w = work[k];
        const AirItem& item = report.items[k];
        std::vector<char> shut(size_t(bins), 0); // bins belonging to others
        // Talk sounds with the items either side of it only.
        const qsizetype around = item.talk ? 1 : Neighbours;
        for (qsizetype j = std::max<qsizetype>(0, k - around); j <= std::min(count - 1, k + around); ++j) {
            if (j == k || !work[j].tonal)
                continue;
            const std::vector<char> wide = Dilate(work[j].peaks, w.tonal ? 1 : 3);
            // A short item (a jingle between two songs) may never play alone:
            // the middle of its stretch still holds the end of the song
            // before it or the start of the one after, whose peaks it then
            // shows as its own. Those bins stay with the item at least twice
            // as long; only the short item's other peaks are shut out of it.
            const bool keepOwn = w.tonal && w.span >= 2 * work[j].span;
            for (int i = 0; i < bins; ++i)
                if (!(keepOwn && w.peaks[size_t(i)]))
                    shut[size_t(i)] |= wide[size_t(i)];
        }
        const float top = *std::max_element(w.average.begin(), w.average.end());
        if (w.tonal) {
            for (int i = 0; i < bins; ++i)
                if (w.peaks[size_t(i)] && !shut[size_t(i)])
                    w.signature.push_back(i);
            // For the loudness every peak bin in which it is the stronger
            // one: the skirts of a neighbour's peak, shut out of the
            // signature to time the edges, still carry this item's energy.
            for (int i = 0; i < bins; ++i) {
                bool mine = w.peaks[size_t(i)];
                for (qsizetype j = std::max<qsizetype>(0, k - Neighbours); mine && j <= std::min(count - 1, k + Neighbours); ++j)
                    mine = j == k || !work[j].tonal || work[j].average[size_t(i)] < w.average[size_t(i)];
                if (mine)
                    w.loud.push_back(i);
            }
            // The floor: bins 3 to 16 away from the signature that are
            // clear of every tonal item's peaks and their skirts.
            std::vector<char> sig(size_t(bins), 0), near(size_t(bins), 0);
            for (int i : w.signature)
                sig[size_t(i)] = 1;
            const std::vector<char> inner = Dilate(sig, 2), outer = Dilate(sig, 16);
            std::vector<char> anyPeak = Dilate(w.peaks, 3);
            for (qsizetype j = std::max<qsizetype>(0, k - Neighbours); j <= std::min(count - 1, k + Neighbours); ++j) {
                if (j == k || !work[j].tonal)
                    continue;
                const std::vector<char> skirt = Dilate(work[j].peaks, 5);
                for (int i = 0; i < bins; ++i)
                    anyPeak[size_t(i)] |= skirt[size_t(i)];
            }
            for (int i = 2; i < bins; ++i)
                if (outer[size_t(i)] && !inner[size_t(i)] && !anyPeak[size_t(i)])
                    w.guard.push_back(i);
        } else if (item.talk) {
            // Speech: every bin above its lowest clear of the music around it.
            // Its stretch in the log says little (a talk is logged a second
            // or so before the song that comes in under it, and speech
            // pauses), so its own average does not choose the bins.
            const double binHz = double(m_pcm.rate) / m_window;
            const int low = std::max(2, int(std::ceil(SpeechLowHz / binHz)));
            for (int i = low; i < bins; ++i)
                if (!shut[size_t(i)])
                    w.signature.push_back(i);
            w.loud = w.signature;
        } else {
            // Other broadband sound: peaks of its own average are music
            // under it and left out too.
            const std::vector<char> own = Dilate(w.peaks, 3);
            for (int i = 2; i < bins; ++i)
                if (w.average[size_t(i)] >= top * 3.16e-4f && !shut[size_t(i)] && !own[size_t(i)])
                    w.signature.push_back(i);
            w.loud = w.signature;
        }
        w.from = frameAt(w.placed - w.searchBefore - 1.5);
        w.to = k + 2 < count ? frameAt(work[k + 2].placed + 1.0) : frameCount();
        w.to = std::max(w.to, std::min(frameCount(), frameAt(w.placed + w.searchAfter + VanishSeconds)));
        w.own.assign(size_t(std::max<qint64>(0, w.to - w.from)), 0.0f);
        w.noise.assign(w.own.size(), 0.0f);
        // Only a song with a talk logged after it may have its fade read
        // under that talk.
        if (!w.guard.empty() && !item.talk && k + 1 < count && report.items[k + 1].talk)
            w.quietOwn.assign(w.own.size(), 0.0f);
    }

    // Each item's own level, in one pass over the windows.
    qint64 from = work[0].from, to = 0;
    for (const Work& w : work) {
        from = std::min(from, w.from);
        to = std::max(to, w.to);
    }
    std::vector<float> guardPower;
    for (qint64 f = from; f < to; ++f) {
        const std::vector<float>& p = spectra.power(f);
        for (Work& w : work) {
            if (f < w.from || f >= w.to || w.signature.empty())
                continue;
            double sum = 0;
            for (int i : w.signature)
                sum += p[size_t(i)];
            if (!w.guard.empty()) {
                // Noise power in a bin spreads as much as its mean: the
                // floor left over a signature of n bins swings by sqrt(n).
                double floor = 0;
                for (int i : w.guard)
                    floor += p[size_t(i)];
                floor /= double(w.guard.size());
                sum -= floor * double(w.signature.size());
                w.noise[size_t(f - w.from)] = float(floor * std::sqrt(double(w.signature.size())));
                if (!w.quietOwn.empty()) {
                    // A quarter of a noise floor's bins hold under 0.29 of
                    // its mean power (exponentially spread).
                    guardPower.clear();
                    for (int i : w.guard)
                        guardPower.push_back(p[size_t(i)]);
                    const double quiet = Percentile(guardPower, 0.25) / 0.2877;
                    w.quietOwn[size_t(f - w.from)] = float(sum + (floor - quiet) * double(w.signature.size()));
                }
            }
            w.own[size_t(f - w.from)] = float(sum);
        }
    }

    // Audible start and end.
    const qint64 vanish = std::max<qint64>(1, frameAt(VanishSeconds));
    // The first run of heard windows in [from, until] seconds as long as a
    // start holds, over a threshold from the 1.5 s before `from`.
    auto findStart = [&](qsizetype k, double from, double until) {
        Work& w = work[k];
        AirItem& item = report.items[k];
        if (w.signature.empty())
            return;
        std::vector<float> before;
        for (qint64 f = frameAt(from - 1.5); f < frameAt(from); ++f)
            before.push_back(float(w.ownAt(f)));
        // What a neighbour leaks into the bins steadily (the median: the
        // floor's chance swings are the noise test's business).
        // An item right after a talk has that speech before it, in words
        // with pauses between them (a voice's harmonics cross a song's
        // bins): its floor is the quiet of the pauses, not the median of
        // the speech.
        const bool afterTalk = k > 0 && report.items[k - 1].talk;
        w.threshold = std::max(Audible, 4 * Percentile(before, afterTalk ? 0.1 : 0.5));
        // A start holds longer than a window, so the splatter of a click
        // (another item cut off) is no start.
        const int hold = m_window / m_hop + Sustain;
        // A tonal item, once started, sounds on: its start holds half a
        // second, so speech over its bins (harmonics passing through them
        // for a syllable or two) is not taken for the item coming in.
        const int startHold = w.tonal && !item.talk ? std::max<int>(hold, int(frameAt(StartSeconds))) : hold;
        const qint64 a = std::max(w.from, frameAt(from));
        const qint64 b = std::min(w.to - startHold, frameAt(until));
        for (qint64 f = a; f <= b && w.first < 0; ++f) {
            bool up = true;
            for (int i = 0; i < startHold && up; ++i)
                up = w.heard(f + i);
            if (up)
                w.first = f;
        }
        if (w.first < 0)
            return;
        // Louder sound over its bins (a voice on the song's partials) holds
        // the floor test back until it lets up: a tonal item came in where
        // its bins rose over the threshold and stayed there, within 20 dB
        // of the level it then held.
        if (w.tonal && !item.talk) {
            std::vector<float> held;
            for (int i = 0; i < startHold; ++i)
                held.push_back(float(w.ownAt(w.first + i)));
            const double low = std::max(w.threshold, 0.01 * Percentile(held, 0.5));
            // A consonant's burst lifts the floor over every bin for a few
            // windows, and the item's level less that floor dips there: a
            // dip of up to 80 ms where the floor swelled over the level
            // sought is walked over.
            const qint64 longestDip = std::max<qint64>(1, frameAt(0.08));
            for (;;) {
                while (w.first > a && w.ownAt(w.first - 1) >= low)
                    --w.first;
                qint64 g = w.first - 1;
                while (g > a && w.first - g <= longestDip && w.ownAt(g) < low
                       && g >= w.from && 4 * w.noise[size_t(g - w.from)] >= low)
                    --g;
                if (g <= a || g < w.from || w.first - g > longestDip || w.ownAt(g) < low)
                    break;
                w.first = g;
            }
        }
        item.found = true;
        // A window's level stands for the sound at its middle. Right for
        // fades; an abrupt edge (a cut) reads up to a quarter window (23 ms)
        // early at a start and late at an end.
        item.start = std::max(0.0, frameTime(w.first) + 0.5 * windowSeconds);
    };
    std::vector<float> lags;
    for (qsizetype k = 0; k < count; ++k) {
        if (report.items[k].talk)
            continue;
        findStart(k, work[k].placed - SongSearchBefore, work[k].placed + SongSearchAfter);
        if (report.items[k].found)
            lags.push_back(float(report.items[k].start - work[k].placed));
    }
    // A talk is logged as it starts, as a song is: it is sought where the
    // songs were heard against their log lines.
    const double lag = lags.empty() ? UsualLag : std::clamp(Percentile(lags, 0.5), MostLag, LeastLag);
    // A song heard from the first window of its search began before it (a
    // recording that lags its log lines, a line cut to the second): it is
    // sought again from where the songs were heard, and earlier still.
    for (qsizetype k = 0; k < count; ++k) {
        Work& w = work[k];
        AirItem& item = report.items[k];
        if (item.talk || !item.found || w.first > std::max(w.from, frameAt(w.placed - SongSearchBefore)))
            continue;
        const qint64 first = w.first;
        const double start = item.start, threshold = w.threshold;
        w.first = -1;
        item.found = false;
        findStart(k, w.placed + std::min(lag, 0.0) - SongSearchBefore, w.placed + SongSearchAfter);
        if (!item.found) { // as good as the first search could tell
            w.first = first;
            item.start = start;
            w.threshold = threshold;
            item.found = true;
        }
    }
    for (qsizetype k = 0; k < count; ++k) {
        if (!report.items[k].talk)
            continue;
        double from = work[k].placed + lag - TalkSearchBefore;
        const double until = work[k].placed + lag + TalkSearchAfter;
        // A talk right after another begins after the pause between them
        // (speech cannot be told from speech by its spectrum).
        if (k > 0 && report.items[k - 1].talk)
            for (const AirSilence& quiet : std::as_const(report.silences))
                if (quiet.start >= from && quiet.start < until)
                    from = std::max(from, quiet.start + quiet.length - windowSeconds);
        findStart(k, from, until);
    }
    for (qsizetype k = 0; k < count; ++k) {
        Work& w = work[k];
        AirItem& item = report.items[k];
        if (!item.found)
            continue;
        const int hold = m_window / m_hop + Sustain;
        // The end of the last run of heard windows as long as a start's:
        // shorter runs are chance peaks of a floor, which last about a
        // window. After a pause, a tonal item's sound that comes back as a
        // later tonal item starts is that item leaking into its bins (a
        // neighbour a few hertz away), not this one coming back.
        auto laterStartsAt = [&](qint64 f) {
            const double t = frameTime(f) + 0.5 * windowSeconds;
            for (qsizetype j = 0; j < count; ++j)
                if (j != k && work[j].tonal && !report.items[j].talk && report.items[j].found
                    && report.items[j].start > item.start && t >= report.items[j].start - 0.15
                    && t <= report.items[j].start + 0.5)
                    return true;
            return false;
        };
        w.last = w.first + hold - 1;
        qint64 run = 0;
        // A talk ends before the talk after it begins (speech cannot be told
        // from speech: a short pause between them is no pause in one).
        qint64 until = w.to;
        if (item.talk && k + 1 < count && report.items[k + 1].talk && work[k + 1].first > w.first)
            until = std::min(until, work[k + 1].first);
        for (qint64 f = w.first; f < until && f - w.last <= vanish; ++f) {
            const bool heard = w.heard(f);
            if (heard && run == 0 && f > w.last + 1 && w.tonal && !item.talk && laterStartsAt(f))
                break;
            run = heard ? run + 1 : 0;
            if (run >= hold)
                w.last = f;
        }
        item.end = std::min(length, frameTime(w.last) + 0.5 * windowSeconds);
        // Under louder sound (a song's end under talk) the fade is followed
        // down its line to the threshold, at most 3 s on.
        if (Hidden(w, w.last, double(m_hop) / m_pcm.rate)) {
            const FadeFit fit = FitFade(w, double(m_hop) / m_pcm.rate, windowSeconds);
            if (fit.line && fit.usual > w.threshold) {
                const double reach = (std::sqrt(w.threshold / fit.usual) - fit.at0) / fit.slope;
                item.end = std::min(length, std::clamp(reach, item.end, item.end + 3.0));
            }
        }
        if (item.end < item.start)
            item.end = item.start;
    }
    // Loudness over the audible span: of the mix where the item plays alone,
    // of the item's own bins where another item sounds with it.
    for (qsizetype k = 0; k < count; ++k) {
        AirItem& item = report.items[k];
        if (!item.found)
            continue;
        bool alone = true;
        // The stretch in which no other item sounds.
        double soloFrom = item.start, soloTo = item.end;
        for (qsizetype j = 0; j < count; ++j) {
            const AirItem& other = report.items[j];
            if (j == k || !other.found || other.end <= item.start || other.start >= item.end)
                continue;
            alone = false;
            if (other.start <= item.start)
                soloFrom = std::max(soloFrom, other.end);
            else
                soloTo = std::min(soloTo, other.start);
        }
        if (alone) {
            item.loudness = loudness(item.start, item.end);
        } else {
            const qint64 a = qint64(std::llround(item.start * m_pcm.rate));
            const qint64 b = std::max(a, qint64(std::llround(item.end * m_pcm.rate)));
            std::vector<float> own = spectra.isolate(work[k].loud, a, b);
            // Where it sounds alone, the mix itself: its bins leave out
            // what it has in a neighbour's (partials a few hertz apart).
            if (!item.talk && soloTo - soloFrom >= MinSoloSeconds) {
                const qint64 from = std::max(a, qint64(std::llround(soloFrom * m_pcm.rate)));
                const qint64 to = std::min(b, qint64(std::llround(soloTo * m_pcm.rate)));
                const size_t ch = size_t(m_pcm.channels);
                for (qint64 f = from; f < to && size_t(f + 1) * ch <= m_pcm.samples.size(); ++f)
                    for (size_t c = 0; c < ch; ++c)
                        own[size_t(f - a) * ch + c] = m_pcm.samples[size_t(f) * ch + c];
            }
            item.loudness = Loudness(own.data(), b - a, m_pcm.channels, m_pcm.rate);
        }
    }

    // Overlaps, fades and talk. A song whose end a talk after it sounds over
    // has its fade read from its least contaminated level (FitFade).
    for (qsizetype k = 0; k + 1 < count; ++k) {
        const AirItem &item = report.items[k], &next = report.items[k + 1];
        work[k].underTalk = item.found && !item.talk && next.talk && next.found && next.start < item.end;
    }
    for (qsizetype k = 0; k < count; ++k) {
        AirItem& item = report.items[k];
        const Work& w = work[k];
        if (!item.found)
            continue;
        for (qsizetype j = k - 1; j >= 0; --j)
            if (report.items[j].found) {
                if (j == k - 1)
                    item.overlap = report.items[j].end - item.start;
                break;
            }

        const FadeFit fit = FitFade(w, double(m_hop) / m_pcm.rate, windowSeconds);
        const std::vector<double>& smooth = fit.smooth;
        const qint64 n = qint64(smooth.size());
        const qint64 fadeFrom = fit.seen;
        // A fade is only seen to have begun 1 dB down (11 % into a linear
        // one): its line gives where it left the usual level, moved back
        // by no more than the 12 % a linear fade lags by, since an uneven
        // fade is no straight line to follow.
        const double seen = frameTime(w.first + fadeFrom) + 0.5 * windowSeconds;
        double fadeStart = seen;
        if (fit.line)
            fadeStart = std::clamp((1.0 - fit.at0) / fit.slope,
                                   std::max(frameTime(w.first), seen - 0.15 * (item.end - seen)), seen);
        const double fadeLength = item.end - std::min(item.end, fadeStart);
        item.fade.present = fadeLength >= MinFade;
        if (item.fade.present) {
            item.fade.length = fadeLength;
            const qint64 step = std::max<qint64>(1, frameAt(0.05));
            bool monotonic = true;
            const FadeFit shape = w.underTalk ? FitFade(w, double(m_hop) / m_pcm.rate, windowSeconds, true) : FadeFit();
            const std::vector<double>& level = w.underTalk ? shape.smooth : smooth;
            const qint64 seenFrom = w.underTalk ? shape.seen : fadeFrom;
            // Near the floor its ripple is no shape; under a talk, 15 dB
            // down is as far as the item is heard over what a voice puts
            // in its bins.
            const double bottom = w.underTalk ? std::max(w.threshold * 10, shape.usual * 0.0316) : w.threshold * 10;
            double lowest = level[size_t(seenFrom)];
            for (qint64 i = seenFrom; i + step < n && monotonic; ++i) {
                const double next = level[size_t(i + step)];
                if (next < bottom)
                    break;
                lowest = std::min(lowest, level[size_t(i)]);
                monotonic = Db(next) - Db(level[size_t(i)]) <= 1.0 && Db(next) - Db(lowest) <= 3.0;
            }
            item.fade.monotonic = monotonic;
        }

        if (item.talk) {
            // Over the end of the music before it, while both sound: the
            // song that comes in under the talk's end is not what the talk
            // has to be heard over.
            const qsizetype j = k - 1;
            if (j >= 0 && work[j].tonal && report.items[j].found) {
                const qint64 until = std::min(w.last, frameAt(report.items[j].end - 0.5 * windowSeconds));
                double talk = 0, music = 0;
                for (qint64 f = w.first; f <= until; ++f) {
                    talk += w.ownAt(f);
                    music += work[j].ownAt(f);
                }
                if (until - w.first + 1 >= frameAt(MinTalkOverMusic) && music > 0)
                    item.talkOverMusic = Db(talk) - Db(music);
            }
            if (k + 1 < count && report.items[k + 1].found) {
                item.gapAfterTalk = report.items[k + 1].start - item.end;
                item.nextAfterTalk = item.gapAfterTalk >= 0;
            }
        }
    }
    return report;
}
