#pragma once

#include <QString>

#include <vector>

class ByteSource;

// The samples of a recorded WAV file (a capture of the station's output),
// as floats in [-1, 1], channel-interleaved.
struct PcmCapture
{
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;

    qint64 frames() const { return channels > 0 ? qint64(samples.size()) / channels : 0; }
    double seconds() const { return rate > 0 ? double(frames()) / rate : 0; }
};

// Reads a WAV capture: PCM integers of 16, 24 or 32 bits or 32-bit floats
// (format tag 1, 3 or WAVE_FORMAT_EXTENSIBLE of either), any channel count
// and rate. A data size of 0, of 0xFFFFFFFF or past the end of the file (a
// recorder stopped before it wrote the sizes, as parec leaves them) means
// the data runs to the end of the file. Only whole frames are taken.
// False, with `error` set, when the bytes are no usable WAV file.
bool ReadWavCapture(ByteSource& source, PcmCapture& out, QString& error);
