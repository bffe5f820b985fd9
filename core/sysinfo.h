#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Log;

// Platform and program versions as the log headers and start-up show them.
struct VersionInfo
{
    int platformId = 2;       // 2: the platform with the full lock-down
    QString systemVersion;    // "System version: <OS name>, <kernel> <version>"
    QString programVersion;   // "major.minor.patch" of this build
};

VersionInfo FindWinVer();

// The language name of the system locale ("English" when it names none),
// the default of the two speaker options.
QString SystemLanguageName();

// The path of a well-known folder by its traditional folder number (26 the
// user's application settings, 38 the programs folder, ...), or an empty text
// with a warning when the number is unknown or the folder does not exist.
QString GetSpecialFolder(int folderNumber, Log& log);

// One audio output device: what the operator sees, the 32-hex-digit
// identifier the settings use, and the player's own name for it.
struct AudioDevice
{
    QString description;
    QString identifier;
    QString name;
};

// The output devices the player lists ("mpv --audio-device=help"), in its
// order. False when the player cannot be run or gives no list.
bool DSEnum(QList<AudioDevice>& devices, const QString& playerProgram);
// The player's arguments that make it list the output devices.
QStringList DeviceListArguments();

// The identifier of a device name: stable over runs, 32 upper-case hex
// digits; the automatic device has 32 zeros, like a device without an id.
QString DeviceIdentifier(const QString& name);

// The second player's device setting from a 32-digit device identifier: the
// 16 bytes in the order 4,3,2,1,6,5,8,7,9..16, then two digits of their sum
// modulo 256. Empty for an identifier that is not 32 digits long.
QString Cfg2FromIdentifier(const QString& identifier);

// Parses the player's device listing.
QList<AudioDevice> ParseDeviceList(const QString& listing);
