#pragma once

#include "stream/streamsettings.h"

#include <QString>

#include <atomic>
#include <cstdint>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// The stream's encoder and its connection: 16-bit stereo PCM at 44.1 kHz in,
// MP3 (libmp3lame) or Ogg Opus (libopus, at 48 kHz through libswresample)
// out to an Icecast mount through libavformat's icecast protocol. Opening
// and writing block on the network (at most `TimeoutMs` per call): used from
// a worker thread, never from the station's tick.
class IcecastEncoder
{
public:
    static constexpr int TimeoutMs = 5000;
    static constexpr int InputRate = 44100;

    IcecastEncoder() = default;
    ~IcecastEncoder();
    IcecastEncoder(const IcecastEncoder&) = delete;
    IcecastEncoder& operator=(const IcecastEncoder&) = delete;

    // Connects and writes the stream's header; false with the reason (which
    // never holds the password).
    bool open(const StreamSettings& settings, QString* error);
    // Encodes and sends `bytes` of interleaved 16-bit stereo samples; false
    // when the connection is lost (then closed).
    bool write(const char* pcm, qsizetype bytes, QString* error);
    void close();
    bool isOpen() const { return m_format != nullptr; }
    // Makes a blocked open or write give up (from any thread).
    void abort() { m_abort = true; }

private:
    bool sendFrames(bool flush, QString* error);

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_resampler = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_pts = 0;
    bool m_headerWritten = false;
    std::atomic_bool m_abort{false};
};
