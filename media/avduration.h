#pragma once

#include <QString>

// The length of an audio file in seconds as ffmpeg's libavformat reads it
// (OGG, FLAC, M4A, WMA, Opus, APE, WavPack, Matroska audio, AIFF, AAC ...);
// -1 when the file is not a readable regular file, not one of the audio
// formats the station plays, holds no audio stream, or states no length.
// Only the file itself is opened: no other protocol, no playlist or other
// file a container might name. Bounded in time for a hostile file.
double LibavDuration(const QString& path);
