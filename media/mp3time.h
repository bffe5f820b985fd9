#pragma once

#include <QString>

class ByteSource;

// What the header decoder found in the last frame header it read.
struct MpegHeader
{
    QString version;      // "1.0", "2.0", "2.5"; "0.0" for the reserved value
    int layer = 0;        // 1..3, 0 for the reserved value
    int bitrate = 0;      // kbit/s
    int sampleRate = 0;   // Hz
    int padding = 0;
    int frameLength = 0;  // bytes, header included
    QString channelMode;  // "Stereo", "Joint Stereo", "Dual Channel", "Mono"
};

// Decodes a frame header (its sync bits are the frame finder's business).
bool DecodeMpegHeader(quint8 b1, quint8 b2, quint8 b3, quint8 b4, MpegHeader& h);
// kbit/s for a bitrate index of the given version and layer; 0 for free
// format and the invalid index.
int MpegBitrate(int index, const QString& version, int layer);

struct FirstFrame
{
    qint64 position = -2;     // 1-based position of the first confirmed frame; -2 none
    MpegHeader header;
    qint64 trailingTags = 0;  // bytes of ID3v1 and Lyrics3 tags at the end
};

// The first frame whose header is confirmed by a second frame right after
// it, and the length of the tags at the end of the file.
FirstFrame FindFirstFrame(ByteSource& file);

// Seconds from a Xing header in the first frame; -1 without one, -3 when it
// holds no frame count.
double XingTime(ByteSource& file, const FirstFrame& first);

// Seconds of an MPEG audio file (Xing frame count, else constant bitrate),
// -1 when no frame is found or a Xing header has no frame count.
double MpegDuration(ByteSource& file);

// A CD track file: byte 42 the seconds, byte 43 the minutes; -1 when the
// file cannot be read.
int CdaTrackTime(ByteSource& file);
