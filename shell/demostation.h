#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Makes a complete small station in `folder` (which must not hold one yet):
// about 40 short songs of generated tones, jingles, ids and two ads as WAV
// files, the song list, two formats, a schedule with an id every hour and ads
// at half past, inserts, talk, two espeak-ng speakers, the English language
// file and the language codes. Paths in the files are absolute, also for a
// relative `folder`. False, with the reason, when it cannot.
bool MakeDemoStation(const QString& folder, QString* error);

// One file of a station being made, written whole; false, with the reason,
// when it cannot be.
bool WriteStationFile(const QString& path, const QByteArray& bytes, QString* error);
// Lines joined with CR LF, each line ended.
bool WriteStationLines(const QString& path, const QStringList& lines, QString* error);
