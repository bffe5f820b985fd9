#include "media/avduration.h"

#include "core/paths.h"
#include "media/avformats.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace {

// A hostile file stops the reading after this long.
constexpr int ReadLimitMs = 3000;

int Expired(void* deadline)
{
    return static_cast<QDeadlineTimer*>(deadline)->hasExpired() ? 1 : 0;
}

} // namespace

double LibavDuration(const QString& path)
{
    if (!ReadableRegularFile(path))
        return -1;
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    QDeadlineTimer deadline(ReadLimitMs);
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx)
        return -1;
    ctx->interrupt_callback.callback = Expired;
    ctx->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", AudioFormats, 0);
    // "file:" keeps a name such as "concat:a|b" or "http:x" a file name.
    const QByteArray url = "file:" + path.toUtf8();
    const int opened = avformat_open_input(&ctx, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return -1; // the context is freed on failure
    double seconds = -1;
    bool audio = false;
    if (avformat_find_stream_info(ctx, nullptr) >= 0) {
        // The container's length (what ffprobe shows), else the longest
        // audio stream's.
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            const AVStream* st = ctx->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            audio = true;
            if (st->duration > 0 && st->duration != AV_NOPTS_VALUE && st->time_base.den > 0)
                seconds = std::max(seconds, st->duration * av_q2d(st->time_base));
        }
        if (audio && ctx->duration > 0 && ctx->duration != AV_NOPTS_VALUE)
            seconds = ctx->duration / double(AV_TIME_BASE);
    }
    avformat_close_input(&ctx);
    return audio ? seconds : -1;
}
