#pragma once

#include "core/inifile.h"

#include <QString>

class Log;
class StationPaths;

// The general options of the Constants section of the main settings file, as
// the running station holds them. Times kept "in days" are converted from the
// hours or minutes of the file when read.
struct Constants
{
    bool SearchList = true;
    bool OnMouseMove = false;
    bool ToolTipShow = false;
    bool MuteOnForce = false;
    bool ProdLog = false;
    double ArtistNoRepeatTime = 1.0 / 24;   // days
    qint16 SongNoRepeatTime = 12;           // songs
    qint16 ClashNoRepeatTime = 12;          // songs
    double PathNoRepeatTime = 27.0 / 24;    // days
    qint16 MaxManSave = 4;                  // songs
    double RandVar = 30.0 / 1440;           // days
    qint16 AutoCueSongs = 4;                // items
    qint16 HistSongs = 20;                  // songs
    QString Unknown = QStringLiteral("Unknown");
    qint32 BuildTime = 30;                  // seconds
    QString Ad = QStringLiteral("Ad");
    QString Id = QStringLiteral("Id");
    QString Jingle = QStringLiteral("Jingle");
    QString sw;                             // password, as its salted hash
    float FadeTime = 3;                     // seconds
    qint32 OverlapTime = 3;                 // seconds
    QString Talk = QStringLiteral("talk");
    QString DefTxtSpkr = QStringLiteral("English");
    QString DefSongSpkr = QStringLiteral("English");
    qint32 MusicVolHi = 255;                // 0..255
    qint32 MusicVolP2 = 255;                // 0..255
    // Dead air: the output below this level (dBFS) for longer than
    // DeadAirSeconds while a player is meant to be playing.
    double DeadAirLevel = -50;              // dBFS
    qint32 DeadAirSeconds = 8;              // seconds
    // Items with a measured loudness play at this loudness (LUFS); 0 (or
    // the setting left empty) plays every file as it is.
    double TargetLoudness = -16;            // LUFS
    double MinRand = 1;                     // days
    double MaxRand = 10;                    // days
    qint16 DisplayColors = 1;
    QString UserLanguage = QStringLiteral("English");
    QString cfg_dev2 = QString(34, QLatin1Char('0'));

    QList<IniPair> LanguageReplacements;
};

// Reads the Constants section (every key but cfg_dev2, which the player
// set-up reads) and the LanguageReplacements section. Missing keys take
// their defaults; a numeric value that is not a number takes its default;
// a value outside the range the station runs with is brought into it
// (ConstantInRange) with a warning naming the key. `systemLanguage` is the
// default of the two speaker keys. A password found in the clear is replaced
// by its hash in the settings file (and in its backup).
void IniLoadConstants(Constants& c, const StationPaths& paths, Log& log,
                      const QString& systemLanguage);

// The text of a Constants key brought into the range the station runs
// with (the options dialog's): a number outside it becomes its nearest end,
// a word shorter than two letters or a number that is no number its default.
// The text itself when it is fine.
QString ConstantInRange(const QString& key, const QString& text, const QString& defaultText);

// A settings text as a number the way the options have always been read:
// blanks around it allowed, anything else makes it "not a number".
std::optional<double> ParseNumber(const QString& text);
// The same, rounded to a whole number and held within int.
std::optional<int> ParseWholeNumber(const QString& text);
