#pragma once

#include <QString>

#include <atomic>

// What AnalyzeAudio looks for besides the loudness.
struct AnalyzeOptions
{
    // Cue-in: the first moment the level rises above this (dB; the level is
    // the K-weighted loudness of the last WindowMs, which for a stereo sine
    // reads as its peak in dBFS).
    double cueInLevel = -50;
    // Segue: where the level falls for good below the item's integrated
    // loudness less this many dB.
    double segueBelow = 18;
    // The window of the level that the cue points follow, in ms (10..3000,
    // in whole 10 ms steps), moved every 10 ms. Shorter follows the sound more closely; the cue
    // points are within a step or so of a sharp start or stop.
    int windowMs = 100;
    // The true peak found in a second thread beside the decoding (a tool
    // that has the machine to itself; the station measures in one).
    bool ownThreadForPeak = false;
};

// The figures of one audio file, or why there are none.
struct AudioAnalysis
{
    QString error; // empty when the figures below hold
    double loudness = 0; // integrated loudness, LUFS
    double range = 0; // loudness range, LU
    double truePeak = 0; // dBTP, the largest of the channels
    double cueIn = 0; // seconds from the start
    double segue = 0; // seconds from the start, at least cueIn
    double duration = 0; // seconds of audio decoded
    int damaged = 0; // packets that could not be decoded and were skipped

    bool ok() const { return error.isEmpty(); }
};

// Decodes the file once (any audio format libavformat/libavcodec read:
// WAV, MP3, OGG, FLAC, M4A, Opus ...) and measures it: integrated loudness
// and loudness range as EBU R 128 defines them (libebur128), the true peak
// of the audio oversampled by libswresample, and the cue points of
// `options`. A file that cannot be read, holds
// no audio or decodes to nothing gives an error; so does a silent one (no
// loudness above the -70 LUFS gate) and a cancelled one: `cancel`, when
// given, is polled between packets. Only the file itself is opened (no
// other protocol or file a container names); the probe is bounded in time.
AudioAnalysis AnalyzeAudio(const QString& path, const AnalyzeOptions& options = {},
                           const std::atomic_bool* cancel = nullptr);
