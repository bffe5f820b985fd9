#pragma once

#include <QString>

#include <optional>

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
// A free-format header (bitrate index 0) is invalid here: its frame length
// comes from the spacing of the frames, which only the frame finder knows.
bool DecodeMpegHeader(quint8 b1, quint8 b2, quint8 b3, quint8 b4, MpegHeader& h);
// kbit/s for a bitrate index of the given version and layer; 0 for free
// format and the invalid index.
int MpegBitrate(int index, const QString& version, int layer);

struct FirstFrame
{
    qint64 position = -2;     // 1-based position of the first confirmed frame; -2 none
    MpegHeader header;
    qint64 trailingTags = 0;  // bytes of ID3v1 and Lyrics3 tags at the end
    // Free format: the frame length without its padding, from the spacing
    // of the first frames (the header's own frameLength is 0); 0 otherwise.
    int freeLength = 0;
};

// The first frame whose header is confirmed by a second frame right after
// it (a free-format frame by two more at the same spacing), and the length
// of the tags at the end of the file. The search starts behind a leading
// ID3v2 tag whose size fits the file, else at the first byte.
FirstFrame FindFirstFrame(ByteSource& file);

// Seconds from a Xing (or LAME "Info") header in the first frame; -1
// without one, -3 when it holds no frame count. The claim as it stands:
// MpegDuration checks it against the bytes.
double XingTime(ByteSource& file, const FirstFrame& first);

// Seconds from a VBRI header (Fraunhofer encoders) in the first frame, -1
// without one. The claim as it stands.
double VbriTime(ByteSource& file, const FirstFrame& first);

// How an MPEG length was found.
enum class MpegMethod { None, Header, ConstantBitrate, Counted };

// Seconds of an MPEG audio file, -1 when no frame is found. A Xing or VBRI
// frame count is taken when the bytes of the file can hold that many frames
// (and hold no more than that); a file whose frames all have one bitrate is
// measured from its size; any other file (variable bitrate without a
// header, free format, junk between frames, a header that lies) has its
// frames counted. Never more than MaxTrackSeconds.
double MpegDuration(ByteSource& file, MpegMethod* method = nullptr);

// A CD track file: byte 42 the seconds, byte 43 the minutes; -1 when the
// file cannot be read.
int CdaTrackTime(ByteSource& file);
