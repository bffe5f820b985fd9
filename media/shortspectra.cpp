/*
 * Computes short-time spectra of a PCM capture on demand with libavutil's real FFT, and rebuilds
 * time signals from chosen bins. The constructor prepares a forward and an inverse transform of
 * one size, a Hann window and the Parseval factor. power() and isolate() both write the shared
 * scratch buffers m_in and m_out, so calls on one object must not run at the same time. When a
 * transform could not be created, both methods return zeros instead of failing.
 */
#include "media/shortspectra.h"

extern "C" {
#include <libavutil/tx.h>
}

#include <algorithm>
#include <cmath>

// Clamping keeps the window at 2 or more samples, so bins() is at least 2, and the hop at 1 or
// more, so isolate() never divides by zero.
ShortSpectra::ShortSpectra(const PcmCapture& pcm, int window, int hop)
    : m_pcm(pcm), m_n(std::max(window, 2)), m_hop(std::max(hop, 1))
{
    // The forward transform is unscaled. The inverse carries a 1/n scale.
    const float scale = 1.0f, inverseScale = 1.0f / float(m_n);
    av_tx_fn fn = nullptr, inverseFn = nullptr;
    // A failed init leaves the context null, which power() and isolate() test before calling the
    // function pointers.
    if (av_tx_init(&m_tx, &fn, AV_TX_FLOAT_RDFT, 0, m_n, &scale, AV_TX_UNALIGNED) < 0)
        m_tx = nullptr;
    if (av_tx_init(&m_inverseTx, &inverseFn, AV_TX_FLOAT_RDFT, 1, m_n, &inverseScale, AV_TX_UNALIGNED) < 0)
        m_inverseTx = nullptr;
    m_fn = fn;
    m_inverseFn = inverseFn;
    m_window.resize(size_t(m_n));
    double sumSquares = 0;
    for (int i = 0; i < m_n; ++i) {
        // Periodic Hann window: for n = 4 it gives 0, 0.5, 1, 0.5, and the sum of squares is 1.5.
        m_window[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / m_n));
        sumSquares += double(m_window[size_t(i)]) * m_window[size_t(i)];
    }
    // Parseval: the bins' |X|^2, doubled for the mirrored half, over
    // n * sum(w^2) give the window-weighted mean square.
    m_norm = 1.0 / (double(m_n) * sumSquares);
    m_in.resize(size_t(m_n));
    // Holds n/2+1 complex bins as re,im pairs: n+2 floats.
    m_out.resize(size_t(m_n + 2));
    m_power.resize(size_t(bins()));
}

ShortSpectra::~ShortSpectra()
{
    av_tx_uninit(&m_tx);
    av_tx_uninit(&m_inverseTx);
}

// Frames outside the capture read as zero, including those before sample 0 when f is negative.
const std::vector<float>& ShortSpectra::power(qint64 f)
{
    const qint64 frames = m_pcm.frames();
    const int ch = m_pcm.channels;
    const float* s = m_pcm.samples.data();
    for (int i = 0; i < m_n; ++i) {
        const qint64 at = f * m_hop + i;
        float v = 0;
        if (at >= 0 && at < frames) {
            for (int c = 0; c < ch; ++c)
                v += s[at * ch + c];
            // Averaging the channels rather than summing them keeps the mixdown in the channels'
            // range.
            v /= float(ch);
        }
        m_in[size_t(i)] = v * m_window[size_t(i)];
    }
    if (!m_tx) {
        std::fill(m_power.begin(), m_power.end(), 0.0f);
        return m_power;
    }
    m_fn(m_tx, m_out.data(), m_in.data(), sizeof(float));
    for (int b = 0; b < bins(); ++b) {
        const double re = m_out[size_t(2 * b)], im = m_out[size_t(2 * b + 1)];
        // DC and Nyquist occur once in the full spectrum, and every other bin also has a mirror.
        // For n = 4, bin 1 counts twice and bins 0 and 2 count once.
        m_power[size_t(b)] = float((re * re + im * im) * m_norm * (b == 0 || b == m_n / 2 ? 1 : 2));
    }
    return m_power;
}

// A b below a yields an empty result. Out-of-range entries of keep are ignored, and a repeated
// entry does no harm.
std::vector<float> ShortSpectra::isolate(const std::vector<int>& keep, qint64 a, qint64 b)
{
    const int ch = m_pcm.channels;
    const qint64 frames = m_pcm.frames();
    b = std::max(a, b);
    std::vector<float> out(size_t((b - a) * ch), 0.0f);
    if (!m_tx || !m_inverseTx)
        return out;
    std::vector<double> sum(out.size(), 0.0), weight(size_t(b - a), 0.0);
    std::vector<float> masked(static_cast<size_t>(m_n + 2)), back(static_cast<size_t>(m_n));
    // The first frame is (a - n)/hop, clamped to 0, so every window that reaches into a is
    // covered. Starting early only costs work, because positions outside [a, b) are skipped.
    for (qint64 f = std::max<qint64>(0, (a - m_n) / m_hop); f * m_hop < b; ++f) {
        const qint64 at = f * m_hop;
        for (int c = 0; c < ch; ++c) {
            for (int i = 0; i < m_n; ++i) {
                const qint64 p = at + i;
                m_in[size_t(i)] = p < frames ? m_pcm.samples[size_t(p * ch + c)] * m_window[size_t(i)] : 0.0f;
            }
            m_fn(m_tx, m_out.data(), m_in.data(), sizeof(float));
            std::fill(masked.begin(), masked.end(), 0.0f);
            for (int k : keep)
                if (k >= 0 && k < bins()) {
                    masked[size_t(2 * k)] = m_out[size_t(2 * k)];
                    masked[size_t(2 * k + 1)] = m_out[size_t(2 * k + 1)];
                }
            // A bin missing from keep stays zero in masked, so it contributes nothing after the
            // inverse.
            m_inverseFn(m_inverseTx, back.data(), masked.data(), sizeof(AVComplexFloat));
            for (int i = 0; i < m_n; ++i) {
                const qint64 p = at + i;
                if (p >= a && p < b)
                    sum[size_t((p - a) * ch + c)] += double(back[size_t(i)]) * m_window[size_t(i)];
            }
        }
        // The weights depend only on window positions, so they are added once per frame, not once
        // per channel.
        for (int i = 0; i < m_n; ++i) {
            const qint64 p = at + i;
            if (p >= a && p < b)
                weight[size_t(p - a)] += double(m_window[size_t(i)]) * m_window[size_t(i)];
        }
    }
    // Positions covered only by near-zero window values stay 0. For example, sample 0 lies only
    // under frame 0 at i = 0, where w = 0.
    for (qint64 p = 0; p < b - a; ++p)
        for (int c = 0; c < ch; ++c)
            if (weight[size_t(p)] > 1e-3)
                out[size_t(p * ch + c)] = float(sum[size_t(p * ch + c)] / weight[size_t(p)]);
    return out;
}
