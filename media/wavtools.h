#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Log;

// What the WAV tools need to know of the station: the log, the temporary
// file beside the speech files, the voice and gain of the speaker that spoke
// last (warnings name the voice), and whether the operator asked for a file
// to be repaired.
struct WavContext
{
    WavContext(Log& l, const QString& temp, const QString& voiceName = QString())
        : log(l), tempFile(temp), voice(voiceName)
    {
    }
    Log& log;
    QString tempFile;
    QString voice;
    double gain = 0;
    // True only when the operator asked for this file to be repaired
    // (mrwtool wav --repair). Otherwise a file is only checked and measured,
    // never written, unless it is one of the station's own speech segments
    // (WavTime with `process`).
    bool repair = false;
    // MergeWav's 100 ms waits for the merged file to be closed.
    std::function<void(int ms)> sleepMs;
    // Asked by MergeWav before each wait and each file: true stops it (the
    // talk was dropped while it merged), so it leaves alone the files of
    // the talk rendered next.
    std::function<bool()> cancelled;
};

constexpr int NewRate = 44100;

// Checks a WAV file and gives its duration in seconds (-1 when it is
// missing, not a readable regular file, or unusable). The chunks are walked
// with RIFF's padding of odd sizes; a data size past the end of the file
// (a streamed file) counts the data the file holds. The file is opened
// read-only: damage found (a wrong RIFF or data size, no data chunk at all)
// is logged and measured around, and written into the file only with
// `process` or `ctx.repair`. With `process` (the station's own speech
// segments), a 16-bit PCM file is also converted to 44100 Hz (runs of
// digital silence dropped, at least a quarter second long) and levelled by
// the gain.
double WavTime(const QString& file, bool process, WavContext& ctx);

// 16-bit PCM frames (`channels` interleaved) with each run of digital
// silence (frames of all zeros) shortened to its first and last frame (none
// when the whole is silent).
QByteArray DropSilentRuns(const QByteArray& pcm, int channels);
// 16-bit PCM from `fromRate` to `toRate` through libsoxr (high quality:
// band-limited, no aliasing of the speech's upper partials); a null array
// when the rates or channels are unusable or the conversion fails.
QByteArray ResampleSpeech(const QByteArray& pcm, int fromRate, int toRate, int channels);

// Amplifies 16-bit samples by `gain` dB into `output`: half-wave by half-wave
// above a factor of 1, so no half-wave's peak passes 30720.
bool WavLevel(double gain, const QString& input, const QString& output, int channels,
              qint64 dataSize, qint64 dataStart, WavContext& ctx);

// Joins the data of the segment files into `mergeFile` (the header of the
// first usable one), deleting each segment after use; talkTime gets each
// segment's duration. The merged path, or "notawav".
QString MergeWav(const QStringList& files, QList<double>& talkTime, const QString& mergeFile,
                 WavContext& ctx);
