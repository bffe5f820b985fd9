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
    // Ogg Opus: the title on air, carried in the stream itself. Each title
    // ends the Ogg stream and begins a new one whose comment header names
    // it (a chained stream, which Icecast and players read as a new title).
    // MP3 carries no title in the stream (Icecast's metadata update does).
    void setStreamTitle(const QString& title);
    bool carriesTitle() const { return m_ogg; }
    // Makes a blocked open or write give up (from any thread).
    void abort() { m_abort = true; }

private:
    bool sendFrames(bool flush, QString* error);
    bool startOggStream(const QString& title, QString* error);

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_resampler = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_pts = 0;
    int64_t m_streamStart = 0; // the encoder's time at which the present Ogg stream began
    bool m_ogg = false;
    bool m_titlePending = false;
    QString m_title;
    bool m_headerWritten = false;
    std::atomic_bool m_abort{false};
};
