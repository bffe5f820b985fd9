/*
 * Encodes interleaved 16-bit stereo PCM as MP3, or as Opus in Ogg, and sends it to an Icecast
 * server through FFmpeg. open builds the muxer, encoder, resampler, sample FIFO, frame and packet,
 * connects and writes the header. write resamples each chunk into the FIFO, and sendFrames drains
 * it in encoder-sized frames, writing every packet to the connection. For Ogg, a title changed
 * with setStreamTitle is applied at the next packet by ending the current Ogg stream and starting
 * a new one on the same connection. m_abort, read by the interrupt callback, makes blocking
 * network calls give up and makes close skip the trailer.
 */
#include "stream/icecastencoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// The buffer is zero-filled, so the text stays terminated even when av_strerror writes nothing
// into it.
QString AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// FFmpeg polls this during blocking I/O; a nonzero return makes the call stop. The flag is
// m_abort.
int Interrupted(void* flag)
{
    return static_cast<std::atomic_bool*>(flag)->load() ? 1 : 0;
}

} // namespace

IcecastEncoder::~IcecastEncoder()
{
    close();
}

// Any earlier session is closed first, so a second open reconnects. m_abort is cleared so the new
// connection is not interrupted at once, and fail frees whatever was half built.
bool IcecastEncoder::open(const StreamSettings& s, QString* error)
{
    close();
    m_abort = false;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        close();
        return false;
    };
    const bool opus = s.format == QLatin1String("opus");
    m_ogg = opus;
    m_streamStart = 0;
    const AVCodec* codec = avcodec_find_encoder_by_name(opus ? "libopus" : "libmp3lame");
    if (!codec)
        return fail(QStringLiteral("no %1 encoder in this FFmpeg").arg(opus ? "libopus" : "libmp3lame"));
    if (avformat_alloc_output_context2(&m_format, nullptr, opus ? "ogg" : "mp3", nullptr) < 0 || !m_format)
        return fail(QStringLiteral("no output format"));
    AVStream* stream = avformat_new_stream(m_format, nullptr);
    m_codec = avcodec_alloc_context3(codec);
    if (!stream || !m_codec)
        return fail(QStringLiteral("out of memory"));
    // Opus takes only a few fixed rates, so it encodes at 48000. MP3 encodes at InputRate, where
    // the resampler only converts the sample format.
    m_codec->sample_rate = opus ? 48000 : InputRate;
    av_channel_layout_default(&m_codec->ch_layout, 2);
    // The encoder's first listed sample format is used, or S16 when it lists none.
    m_codec->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // The bitrate is in kbit/s: 128 becomes 128000 bit/s. It is widened to 64 bits before
    // multiplying.
    m_codec->bit_rate = int64_t(s.bitrate) * 1000;
    // One tick per sample, so a pts counts samples.
    m_codec->time_base = AVRational{1, m_codec->sample_rate};
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(m_codec, codec, nullptr); r < 0)
        return fail(QStringLiteral("encoder: ") + AvError(r));
    if (avcodec_parameters_from_context(stream->codecpar, m_codec) < 0)
        return fail(QStringLiteral("encoder parameters"));
    stream->time_base = m_codec->time_base;

    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    if (swr_alloc_set_opts2(&m_resampler, &m_codec->ch_layout, m_codec->sample_fmt, m_codec->sample_rate, &stereo,
                            AV_SAMPLE_FMT_S16, InputRate, 0, nullptr) < 0
        || swr_init(m_resampler) < 0)
        return fail(QStringLiteral("resampler"));
    // A frame_size of 0 means the encoder takes any frame size; 1152 is used then. The FIFO starts
    // with room for eight frames.
    const int frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1152;
    m_fifo = av_audio_fifo_alloc(m_codec->sample_fmt, 2, frameSize * 8);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_fifo || !m_frame || !m_packet)
        return fail(QStringLiteral("out of memory"));

    // The password travels as an option of the connection, never in the
    // URL (which may appear in messages).
    const QByteArray url = QStringLiteral("icecast://%1@%2:%3%4").arg(s.user, s.host).arg(s.port).arg(s.mount).toUtf8();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "password", s.password.toUtf8().constData(), 0);
    av_dict_set(&options, "content_type", opus ? "audio/ogg" : "audio/mpeg", 0);
    av_dict_set(&options, "ice_name", s.name.toUtf8().constData(), 0);
    av_dict_set(&options, "rw_timeout", QByteArray::number(qint64(TimeoutMs) * 1000).constData(), 0);
    av_dict_set(&options, "timeout", QByteArray::number(qint64(TimeoutMs) * 1000).constData(), 0);
    // The callback is also handed to avio_open2, so connecting can be broken off through m_abort.
    const AVIOInterruptCB interrupt{&Interrupted, &m_abort};
    m_format->interrupt_callback = interrupt;
    const int r = avio_open2(&m_format->pb, url.constData(), AVIO_FLAG_WRITE, &m_format->interrupt_callback, &options);
    av_dict_free(&options);
    if (r < 0)
        return fail(QStringLiteral("cannot connect: ") + AvError(r));
    // For Ogg, a title set before opening goes into the first stream's comment header. It is
    // applied now, so nothing is left pending.
    if (opus && !m_title.isEmpty())
        av_dict_set(&stream->metadata, "title", m_title.toUtf8().constData(), 0);
    m_titlePending = false;
    if (int w = avformat_write_header(m_format, nullptr); w < 0)
        return fail(QStringLiteral("cannot start the stream: ") + AvError(w));
    m_headerWritten = true;
    m_pts = 0;
    return true;
}

void IcecastEncoder::setStreamTitle(const QString& title)
{
    // For MP3 the title is only stored; only an open Ogg stream can carry a new one.
    if (title == m_title)
        return;
    m_title = title;
    m_titlePending = m_ogg && isOpen();
}

// Ends the present Ogg stream (its last page marked so) and begins the next
// on the same connection: a new serial number, the codec's header again and
// a comment header with the title. Its time starts again at zero.
bool IcecastEncoder::startOggStream(const QString& title, QString* error)
{
    m_titlePending = false;
    if (int r = av_write_trailer(m_format); r < 0) {
        if (error)
            *error = AvError(r);
        return false;
    }
    // The connection is taken off the old context and handed to the new one, so the network link
    // stays up.
    AVIOContext* connection = m_format->pb;
    m_format->pb = nullptr;
    avformat_free_context(m_format);
    m_format = nullptr;
    m_headerWritten = false;
    AVFormatContext* next = nullptr;
    AVStream* stream = nullptr;
    if (avformat_alloc_output_context2(&next, nullptr, "ogg", nullptr) >= 0 && next)
        stream = avformat_new_stream(next, nullptr);
    // No context owns the connection any more, so it is closed here. m_format is already null for
    // the caller's close.
    if (!stream || avcodec_parameters_from_context(stream->codecpar, m_codec) < 0) {
        avformat_free_context(next);
        avio_closep(&connection);
        if (error)
            *error = QStringLiteral("out of memory");
        return false;
    }
    m_format = next;
    m_format->pb = connection;
    m_format->interrupt_callback = AVIOInterruptCB{&Interrupted, &m_abort};
    stream->time_base = m_codec->time_base;
    av_dict_set(&stream->metadata, "title", title.toUtf8().constData(), 0);
    if (int w = avformat_write_header(m_format, nullptr); w < 0) {
        if (error)
            *error = QStringLiteral("cannot start the stream: ") + AvError(w);
        return false;
    }
    m_headerWritten = true;
    return true;
}

bool IcecastEncoder::write(const char* pcm, qsizetype bytes, QString* error)
{
    if (!isOpen())
        return false;
    // Each input sample frame is 4 bytes, two channels of 16 bits: 4096 bytes give 1024 samples,
    // and a trailing partial frame is ignored.
    const int inSamples = int(bytes / 4);
    if (inSamples <= 0)
        return true;
    // An upper bound that includes samples the resampler still holds, so the buffer is never too
    // small.
    const int outSamples = swr_get_out_samples(m_resampler, inSamples);
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, 2, std::max(outSamples, 1), m_codec->sample_fmt, 0) < 0)
        return false;
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(pcm)};
    const int got = swr_convert(m_resampler, converted, outSamples, in, inSamples);
    // Succeeds only when every converted sample went into the FIFO.
    bool ok = got >= 0 && av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(converted), got) == got;
    av_freep(&converted[0]);
    av_freep(&converted);
    if (!ok) {
        if (error)
            *error = QStringLiteral("encoder buffer");
        close();
        return false;
    }
    return sendFrames(false, error);
}

bool IcecastEncoder::sendFrames(bool flush, QString* error)
{
    const int frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1152;
    // Without flush, a rest smaller than a frame waits in the FIFO for the next write. With flush,
    // it goes out as a short last frame.
    while (av_audio_fifo_size(m_fifo) >= frameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
        av_frame_unref(m_frame);
        m_frame->nb_samples = std::min(frameSize, av_audio_fifo_size(m_fifo));
        m_frame->format = m_codec->sample_fmt;
        m_frame->sample_rate = m_codec->sample_rate;
        av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
        if (av_frame_get_buffer(m_frame, 0) < 0
            || av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), m_frame->nb_samples) < 0)
            return false;
        // The pts counts samples since open: frames of 960 get 0, 960, 1920.
        m_frame->pts = m_pts;
        m_pts += m_frame->nb_samples;
        if (avcodec_send_frame(m_codec, m_frame) < 0)
            return false;
        while (avcodec_receive_packet(m_codec, m_packet) == 0) {
            // The title changes at a packet boundary. Example: packet pts 48000 and
            // initial_padding 312 give m_streamStart 48312, so this packet gets pts -312, the same
            // start as the first stream's.
            if (m_titlePending) {
                // The new stream's time begins at this packet less the
                // encoder's delay, as the first stream's did.
                m_streamStart = m_packet->pts + m_codec->initial_padding;
                QString why;
                if (!startOggStream(m_title, &why)) {
                    av_packet_unref(m_packet);
                    if (error)
                        *error = why;
                    close();
                    return false;
                }
            }
            m_packet->pts -= m_streamStart;
            m_packet->dts -= m_streamStart;
            // Samples are converted to the stream's time base, which the Ogg or MP3 muxer may have
            // changed when it wrote the header.
            av_packet_rescale_ts(m_packet, m_codec->time_base, m_format->streams[0]->time_base);
            m_packet->stream_index = 0;
            const int r = av_interleaved_write_frame(m_format, m_packet);
            av_packet_unref(m_packet);
            if (r < 0) {
                if (error)
                    *error = AvError(r);
                m_headerWritten = false; // the connection is gone: no trailer
                close();
                return false;
            }
        }
    }
    return true;
}

void IcecastEncoder::close()
{
    // A trailer is written only after a header, and never after an abort, when the connection can
    // no longer take it.
    if (m_format && m_headerWritten && !m_abort) {
        av_write_trailer(m_format);
    }
    m_headerWritten = false;
    // avio_closep also nulls pb. The free calls below accept null, so close works on a closed or
    // half-opened encoder; the FIFO is checked first.
    if (m_format && m_format->pb)
        avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    m_format = nullptr;
    avcodec_free_context(&m_codec);
    swr_free(&m_resampler);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    m_fifo = nullptr;
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}
