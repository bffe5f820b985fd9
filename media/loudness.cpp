#include "media/loudness.h"

#include "media/avformats.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <ebur128.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Opening and probing a file stops after this long (a hostile file).
constexpr int ProbeLimitMs = 3000;
// The level behind the cue points is read every 10 ms.
constexpr int StepsPerSecond = 100;
// Read or decode failures in a row after which the rest of a file is
// taken as unreadable.
constexpr int MostFailuresInARow = 200;
// More channels than any audio file the station plays.
constexpr int MostChannels = 64;

QString AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// What the libav interrupt callback looks at: a deadline while the file is
// probed, the caller's flag throughout.
struct Interrupt
{
    QDeadlineTimer probe{ProbeLimitMs};
    bool probing = true;
    const std::atomic_bool* cancel = nullptr;

    bool stop() const
    {
        return (probing && probe.hasExpired()) || (cancel && cancel->load(std::memory_order_relaxed));
    }
};

int Interrupted(void* opaque)
{
    return static_cast<const Interrupt*>(opaque)->stop() ? 1 : 0;
}

struct FormatCloser
{
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser
{
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct MeterCloser
{
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};
struct PacketCloser
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The meter's weight of each channel, by its place in the layout: the
// low-frequency channels count for nothing, the surround ones at +1.5 dB.
int MeterChannel(const AVChannelLayout& layout, int index)
{
    switch (av_channel_layout_channel_from_index(&layout, unsigned(index))) {
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2: return EBUR128_UNUSED;
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_BACK_LEFT: return EBUR128_LEFT_SURROUND;
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_BACK_RIGHT: return EBUR128_RIGHT_SURROUND;
    case AV_CHAN_FRONT_CENTER: return EBUR128_CENTER;
    case AV_CHAN_FRONT_RIGHT: return EBUR128_RIGHT;
    default: return EBUR128_LEFT;
    }
}

// The true peak: the largest sample of the audio oversampled by
// libswresample (4 times below 96 kHz, twice below 192 kHz), as ffmpeg's
// own meter finds it: libebur128's true-peak mode does the same work at
// about twice the cost. With `ownThread` the oversampling runs beside the
// decoding and metering, on copies of the samples handed over in order.
class TruePeak
{
public:
    ~TruePeak() { stopThread(); }

    QString start(AVChannelLayout& layout, int rate, bool ownThread)
    {
        m_channels = layout.nb_channels;
        const int factor = rate < 96000 ? 4 : rate < 192000 ? 2 : 1;
        SwrContext* up = nullptr;
        int failed = swr_alloc_set_opts2(&up, &layout, AV_SAMPLE_FMT_FLTP, rate * factor, &layout,
                                         AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
        m_oversampler.reset(up);
        // A shorter filter than the default 32 taps: the peaks it finds stay
        // within a tenth of a dB of the longer one's, at half the cost.
        if (failed >= 0)
            failed = av_opt_set_int(up, "filter_size", 16, 0);
        if (failed >= 0)
            failed = swr_init(up);
        if (failed < 0)
            return QStringLiteral("the true-peak oversampler could not be set up: ") + AvError(failed);
        m_planes.resize(size_t(m_channels));
        if (ownThread)
            m_thread = std::thread([this] { run(); });
        return QString();
    }

    // Takes `count` interleaved frames.
    void add(const float* in, int count)
    {
        if (count <= 0)
            return;
        if (!m_thread.joinable()) {
            oversample(in, count);
            return;
        }
        std::vector<float> copy(in, in + size_t(count) * size_t(m_channels));
        std::unique_lock lock(m_mutex);
        // A bounded hand-over: the decoder waits rather than running ahead.
        m_changed.wait(lock, [this] { return m_queue.size() < MostQueued; });
        m_queue.push_back(std::move(copy));
        m_changed.notify_all();
    }

    // The oversampler's last samples, and the largest magnitude in dBTP
    // (-inf for none).
    double finish()
    {
        stopThread();
        if (m_oversampler)
            oversample(nullptr, 0);
        return m_peak > 0 ? 20 * std::log10(double(m_peak)) : -HUGE_VAL;
    }

private:
    static constexpr size_t MostQueued = 32;

    // The second thread: every chunk handed over, in order, until closed
    // with none left.
    void run()
    {
        for (;;) {
            std::vector<float> chunk;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_queue.empty() || m_closing; });
                if (m_queue.empty())
                    return;
                chunk = std::move(m_queue.front());
                m_queue.pop_front();
                m_changed.notify_all();
            }
            oversample(chunk.data(), int(chunk.size() / size_t(m_channels)));
        }
    }

    void stopThread()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // Oversamples `count` interleaved frames (none: flush) and keeps the
    // largest magnitude.
    void oversample(const float* in, int count)
    {
        const int room = swr_get_out_samples(m_oversampler.get(), count);
        if (room <= 0)
            return;
        std::vector<uint8_t*> out(static_cast<size_t>(m_channels));
        for (int c = 0; c < m_channels; ++c) {
            m_planes[size_t(c)].resize(size_t(room));
            out[size_t(c)] = reinterpret_cast<uint8_t*>(m_planes[size_t(c)].data());
        }
        const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(in)};
        const int got = swr_convert(m_oversampler.get(), out.data(), room, in ? planes : nullptr, count);
        // Eight running maxima, which the compiler keeps in one vector.
        float most[8] = {};
        for (int c = 0; c < m_channels && got > 0; ++c) {
            const float* p = m_planes[size_t(c)].data();
            int i = 0;
            for (; i + 8 <= got; i += 8)
                for (int k = 0; k < 8; ++k) {
                    const float a = std::fabs(p[i + k]);
                    most[k] = a > most[k] ? a : most[k];
                }
            for (; i < got; ++i)
                m_peak = std::max(m_peak, std::fabs(p[i]));
        }
        for (float m : most)
            m_peak = std::max(m_peak, m);
    }

    int m_channels = 0;
    std::unique_ptr<SwrContext, SwrCloser> m_oversampler;
    std::vector<std::vector<float>> m_planes; // its output, a channel each
    float m_peak = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<float>> m_queue;
    bool m_closing = false;
};

// The measuring of one file: decoded frames in, interleaved float samples
// to the meter 10 ms at a time, the level after each step followed for the
// cue points.
class Measure
{
public:
    Measure(const AnalyzeOptions& options)
        : m_options(options)
    {
        m_windowSteps = std::clamp((m_options.windowMs + 5) / 10, 1, 300);
        m_stepEnergy.assign(size_t(m_windowSteps), 0.0);
    }
    ~Measure() { av_channel_layout_uninit(&m_layout); av_channel_layout_uninit(&m_inLayout); }

    // Takes one decoded frame; an error text when it cannot be measured.
    QString add(const AVFrame* frame)
    {
        if (frame->nb_samples <= 0)
            return QString();
        if (!m_meter) {
            QString failed = start(frame);
            if (!failed.isEmpty())
                return failed;
        }
        if (frame->sample_rate != m_inRate || frame->format != m_inFormat
            || av_channel_layout_compare(&frame->ch_layout, &m_inLayout) != 0) {
            QString failed = convertFrom(frame);
            if (!failed.isEmpty())
                return failed;
        }
        return convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    // Flushes what the converter holds and the last part-step; false when
    // no audio came at all.
    bool finish()
    {
        if (!m_meter)
            return false;
        convert(nullptr, 0);
        const size_t left = (m_pending.size() - m_used) / size_t(m_channels);
        if (left > 0) {
            ebur128_add_frames_float(m_meter.get(), m_pending.data() + m_used, left);
            m_frames += qint64(left);
        }
        m_truePeak = m_tp.finish();
        return m_frames > 0;
    }

    void result(AudioAnalysis& r) const
    {
        r.duration = double(m_frames) / m_rate;
        double integrated = -HUGE_VAL;
        ebur128_loudness_global(m_meter.get(), &integrated);
        if (!std::isfinite(integrated)) {
            r.error = QStringLiteral("silent: no sound above the -70 LUFS gate, so no loudness");
            return;
        }
        r.loudness = integrated;
        double range = 0;
        if (ebur128_loudness_range(m_meter.get(), &range) == EBUR128_SUCCESS && std::isfinite(range))
            r.range = range;
        r.truePeak = m_truePeak;

        // Cue-in: the start of the step whose window first rose above the
        // level; the sound began within that step.
        const double step = 1.0 / StepsPerSecond;
        const double window = m_windowSteps * step;
        r.cueIn = m_cueInStep >= 0 ? std::min(m_cueInStep * step, r.duration) : 0;
        // Segue: the last window at or above the level held the sound that
        // the next window no longer held, the step at its start. When the
        // level holds to the end, the end.
        const double below = integrated - m_options.segueBelow;
        r.segue = r.duration;
        for (auto it = m_peaks.rbegin(); it != m_peaks.rend(); ++it) {
            if (it->level < below)
                continue;
            if (it->step + 1 < m_steps)
                r.segue = std::min(r.duration, (it->step + 1) * step - window + step);
            break;
        }
        r.segue = std::clamp(r.segue, r.cueIn, r.duration);
    }

private:
    QString start(const AVFrame* frame)
    {
        if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0
            || frame->ch_layout.nb_channels > MostChannels)
            return QStringLiteral("audio of %1 channels at %2 Hz cannot be measured")
                .arg(frame->ch_layout.nb_channels)
                .arg(frame->sample_rate);
        m_rate = frame->sample_rate;
        m_channels = frame->ch_layout.nb_channels;
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&m_layout, m_channels);
        else if (av_channel_layout_copy(&m_layout, &frame->ch_layout) < 0)
            return QStringLiteral("out of memory");
        m_meter.reset(ebur128_init(unsigned(m_channels), unsigned(m_rate), EBUR128_MODE_I | EBUR128_MODE_LRA));
        if (!m_meter)
            return QStringLiteral("the loudness meter could not be set up for %1 Hz").arg(m_rate);
        if (const QString failed = m_tp.start(m_layout, m_rate, m_options.ownThreadForPeak); !failed.isEmpty())
            return failed;
        // A mono file is heard on both speakers (the players send it to
        // each): it is measured as dual mono, as loud as it airs.
        for (int c = 0; c < m_channels; ++c)
            ebur128_set_channel(m_meter.get(), unsigned(c),
                                m_channels == 1 ? EBUR128_DUAL_MONO : MeterChannel(m_layout, c));
        m_stepFrames = std::max(1, m_rate / StepsPerSecond);
        return QString();
    }

    // A converter from the frame's format, rate and layout to the first
    // frame's rate and layout as interleaved floats (a stream may change
    // them midway).
    QString convertFrom(const AVFrame* frame)
    {
        if (m_swr)
            convert(nullptr, 0); // what the old converter holds
        m_swr.reset();
        av_channel_layout_uninit(&m_inLayout);
        AVChannelLayout in{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
            return QStringLiteral("out of memory");
        SwrContext* swr = nullptr;
        int failed = swr_alloc_set_opts2(&swr, &m_layout, AV_SAMPLE_FMT_FLT, m_rate, &in,
                                         AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        m_swr.reset(swr);
        if (failed >= 0)
            failed = swr_init(swr);
        if (failed < 0)
            return QStringLiteral("audio of this sample format or layout cannot be converted: ") + AvError(failed);
        m_inRate = frame->sample_rate;
        m_inFormat = frame->format;
        if (av_channel_layout_copy(&m_inLayout, &frame->ch_layout) < 0)
            return QStringLiteral("out of memory");
        return QString();
    }

    // Converts `count` input samples (none: flush) and meters every whole
    // step that is ready.
    QString convert(const uint8_t** in, int count)
    {
        if (!m_swr)
            return QString();
        const int room = swr_get_out_samples(m_swr.get(), count);
        if (room < 0)
            return QStringLiteral("audio conversion failed: ") + AvError(room);
        if (m_used > 0) { // the steps already metered go
            m_pending.erase(m_pending.begin(), m_pending.begin() + qsizetype(m_used));
            m_used = 0;
        }
        const size_t had = m_pending.size();
        m_pending.resize(had + size_t(room) * size_t(m_channels));
        uint8_t* out = reinterpret_cast<uint8_t*>(m_pending.data() + had);
        const int got = swr_convert(m_swr.get(), &out, room, in, count);
        if (got < 0) {
            m_pending.resize(had);
            return QStringLiteral("audio conversion failed: ") + AvError(got);
        }
        m_pending.resize(had + size_t(got) * size_t(m_channels));
        if (got > 0)
            m_tp.add(m_pending.data() + had, got);
        const size_t stepSamples = size_t(m_stepFrames) * size_t(m_channels);
        while (m_pending.size() - m_used >= stepSamples) {
            ebur128_add_frames_float(m_meter.get(), m_pending.data() + m_used, size_t(m_stepFrames));
            m_used += stepSamples;
            m_frames += m_stepFrames;
            stepped();
        }
        return QString();
    }

    // The level of the window that ends with this step, kept for the cue
    // points: the meter's loudness of each step, as energy, summed over the
    // window's steps.
    void stepped()
    {
        double stepLoudness = -HUGE_VAL;
        ebur128_loudness_window(m_meter.get(), unsigned(1000 / StepsPerSecond), &stepLoudness);
        m_stepEnergy[size_t(m_steps % m_windowSteps)] =
            std::isfinite(stepLoudness) ? std::pow(10.0, (stepLoudness + 0.691) / 10) : 0.0;
        double energy = 0;
        for (double e : m_stepEnergy)
            energy += e;
        const double level = energy > 0 ? -0.691 + 10 * std::log10(energy / m_windowSteps) : -HUGE_VAL;
        if (m_cueInStep < 0 && level > m_options.cueInLevel)
            m_cueInStep = m_steps;
        // For the segue only the steps louder than every later one matter:
        // the last step above any level is among them.
        if (std::isfinite(level)) {
            while (!m_peaks.empty() && m_peaks.back().level <= level)
                m_peaks.pop_back();
            m_peaks.push_back({m_steps, level});
        }
        ++m_steps;
    }

    AnalyzeOptions m_options;
    std::unique_ptr<ebur128_state, MeterCloser> m_meter;
    std::unique_ptr<SwrContext, SwrCloser> m_swr;
    TruePeak m_tp;
    double m_truePeak = -HUGE_VAL;
    int m_windowSteps = 10;
    std::vector<double> m_stepEnergy; // the window's steps, a ring
    AVChannelLayout m_layout{}; // what the meter is given
    AVChannelLayout m_inLayout{}; // what the converter takes
    int m_inRate = 0;
    int m_inFormat = -1;
    int m_rate = 0;
    int m_channels = 0;
    int m_stepFrames = 0;
    std::vector<float> m_pending; // converted samples, from m_used on not yet metered
    size_t m_used = 0;
    qint64 m_frames = 0; // frames metered
    qint64 m_steps = 0;
    qint64 m_cueInStep = -1;
    struct Peak
    {
        qint64 step;
        double level;
    };
    std::vector<Peak> m_peaks; // levels falling from the first on
};

} // namespace

AudioAnalysis AnalyzeAudio(const QString& path, const AnalyzeOptions& options, const std::atomic_bool* cancel)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    AudioAnalysis r;
    auto fail = [&](const QString& text) {
        r.error = text;
        return r;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("no such file"));
    if (!info.isFile())
        return fail(QStringLiteral("not a regular file"));
    if (!info.isReadable())
        return fail(QStringLiteral("not readable"));
    if (info.size() == 0)
        return fail(QStringLiteral("empty file"));

    Interrupt interrupt;
    interrupt.cancel = cancel;
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return fail(QStringLiteral("out of memory"));
    raw->interrupt_callback.callback = Interrupted;
    raw->interrupt_callback.opaque = &interrupt;
    AVDictionary* dict = nullptr;
    av_dict_set(&dict, "protocol_whitelist", "file", 0);
    av_dict_set(&dict, "format_whitelist", AudioFormats, 0);
    // "file:" keeps a name such as "concat:a|b" or "http:x" a file name.
    const QByteArray url = "file:" + path.toUtf8();
    const int opened = avformat_open_input(&raw, url.constData(), nullptr, &dict);
    av_dict_free(&dict);
    if (opened < 0) { // the context is freed on failure
        if (cancel && cancel->load())
            return fail(QStringLiteral("cancelled"));
        return fail(interrupt.stop() ? QStringLiteral("reading the file's header took too long")
                                     : QStringLiteral("not an audio file that can be read: ") + AvError(opened));
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
    if (const int found = avformat_find_stream_info(raw, nullptr); found < 0) {
        if (cancel && cancel->load())
            return fail(QStringLiteral("cancelled"));
        return fail(QStringLiteral("the file's streams cannot be read: ") + AvError(found));
    }
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index == AVERROR_DECODER_NOT_FOUND)
        return fail(QStringLiteral("no decoder for the file's audio"));
    if (index < 0 || !codec)
        return fail(QStringLiteral("no audio stream"));
    interrupt.probing = false;
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        raw->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        return fail(QStringLiteral("out of memory"));
    if (const int set = avcodec_parameters_to_context(decoder.get(), raw->streams[index]->codecpar); set < 0)
        return fail(QStringLiteral("the audio's parameters are unusable: ") + AvError(set));
    decoder->thread_count = 1; // the station measures one file at a time beside playout
    if (const int open = avcodec_open2(decoder.get(), codec, nullptr); open < 0)
        return fail(QStringLiteral("the audio decoder cannot be opened: ") + AvError(open));

    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame)
        return fail(QStringLiteral("out of memory"));
    Measure measure(options);
    int failuresInARow = 0;
    // Takes every frame the decoder has ready.
    auto drain = [&]() -> QString {
        for (;;) {
            const int got = avcodec_receive_frame(decoder.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return QString();
            if (got < 0) {
                ++r.damaged;
                ++failuresInARow;
                if (failuresInARow > MostFailuresInARow)
                    return QStringLiteral("the audio is damaged beyond use: ") + AvError(got);
                continue;
            }
            failuresInARow = 0;
            const QString failed = measure.add(frame.get());
            av_frame_unref(frame.get());
            if (!failed.isEmpty())
                return failed;
        }
    };
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return fail(QStringLiteral("cancelled"));
        const int read = av_read_frame(raw, packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0) {
            if (interrupt.stop())
                return fail(QStringLiteral("cancelled"));
            // A damaged stretch: the demuxer resyncs on the next read, or
            // the file's end is taken as reached.
            ++r.damaged;
            if (++failuresInARow > MostFailuresInARow || avio_feof(raw->pb))
                break;
            continue;
        }
        if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            ++r.damaged;
            if (++failuresInARow > MostFailuresInARow)
                break;
            continue;
        }
        if (const QString failed = drain(); !failed.isEmpty())
            return fail(failed);
    }
    avcodec_send_packet(decoder.get(), nullptr); // the frames the decoder still holds
    if (const QString failed = drain(); !failed.isEmpty())
        return fail(failed);
    if (!measure.finish())
        return fail(r.damaged > 0 ? QStringLiteral("no audio could be decoded (%1 damaged packets)").arg(r.damaged)
                                  : QStringLiteral("the file holds no audio"));
    measure.result(r);
    return r;
}
