#pragma once

#include "media/wavcapture.h"

#include <cstddef>
#include <vector>

struct AVTXContext;

// Short-time power spectra of a capture, mixed down to one channel: a Hann
// window of `window` samples every `hop` samples, by libavutil's av_tx real
// DFT. Computed one window at a time when asked, never kept: a capture of
// hours would not fit.
class ShortSpectra
{
public:
    // Keeps a reference: `pcm` must outlive this. `window` a power of two.
    ShortSpectra(const PcmCapture& pcm, int window, int hop);
    ~ShortSpectra();
    ShortSpectra(const ShortSpectra&) = delete;
    ShortSpectra& operator=(const ShortSpectra&) = delete;

    int bins() const { return m_n / 2 + 1; }

    // The power spectrum of the window starting at sample f * hop (zeros
    // past the end): window / 2 + 1 bins summing to the window-weighted mean
    // square of the samples (Parseval). Valid until the next call.
    const std::vector<float>& power(qint64 f);

    // Samples [a, b) of the capture holding only the bins `keep`, channel by
    // channel and interleaved like the capture: each window's spectrum
    // masked and transformed back, added up weighted by the window again and
    // divided by the windows' summed squares (a weighted overlap-add, exact
    // for any hop when nothing is masked).
    std::vector<float> isolate(const std::vector<int>& keep, qint64 a, qint64 b);

private:
    const PcmCapture& m_pcm;
    int m_n;
    int m_hop;
    AVTXContext* m_tx = nullptr;
    AVTXContext* m_inverseTx = nullptr;
    void (*m_fn)(AVTXContext*, void*, void*, std::ptrdiff_t) = nullptr;
    void (*m_inverseFn)(AVTXContext*, void*, void*, std::ptrdiff_t) = nullptr;
    double m_norm = 1;
    std::vector<float> m_window, m_in, m_power;
    std::vector<float> m_out; // n / 2 + 1 complex numbers, re and im
};
