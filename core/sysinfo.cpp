/*
 * Gathers system facts: version texts, the locale's language name, standard folders chosen by
 * number, and the audio devices a player program lists. DSEnum runs the player with
 * DeviceListArguments, and ParseDeviceList turns its output into devices identified through
 * DeviceIdentifier.
 */
#include "core/sysinfo.h"

#include "core/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

VersionInfo FindWinVer()
{
    VersionInfo v;
    QString text = QStringLiteral("System version: ") + QSysInfo::prettyProductName()
                   + QStringLiteral(", ") + QSysInfo::kernelType() + QLatin1Char(' ')
                   + QSysInfo::kernelVersion();
    text.remove(QChar(0));
    v.systemVersion = text;
    v.programVersion = QStringLiteral(MERROWIN_VERSION);
    return v;
}

QString SystemLanguageName()
{
    const QLocale::Language lang = QLocale::system().language();
    // The C locale and an unnamed language both fall back to English.
    if (lang == QLocale::C || lang == QLocale::AnyLanguage)
        return QStringLiteral("English");
    const QString name = QLocale::languageToString(lang);
    return name.isEmpty() ? QStringLiteral("English") : name;
}

QString GetSpecialFolder(int folderNumber, Log& log)
{
    QString path;
    auto standard = [](QStandardPaths::StandardLocation loc) {
        return QStandardPaths::writableLocation(loc);
    };
    // Only the numbers listed select a folder; any other number logs a warning and returns empty.
    switch (folderNumber) {
    case 0x00: path = standard(QStandardPaths::DesktopLocation); break;
    case 0x02: path = standard(QStandardPaths::ApplicationsLocation); break;
    case 0x05: path = standard(QStandardPaths::DocumentsLocation); break;
    case 0x0D: path = standard(QStandardPaths::MusicLocation); break;
    case 0x0E: path = standard(QStandardPaths::MoviesLocation); break;
    case 0x1A: path = standard(QStandardPaths::GenericConfigLocation); break;
    case 0x1C: path = standard(QStandardPaths::GenericDataLocation); break;
    case 0x20: path = standard(QStandardPaths::GenericCacheLocation); break;
    case 0x26: path = QStringLiteral("/usr/local"); break;
    case 0x27: path = standard(QStandardPaths::PicturesLocation); break;
    case 0x28: path = standard(QStandardPaths::HomeLocation); break;
    default:
        log.LogWarning(QStringLiteral("An invalid folder ID was specified"));
        return QString();
    }
    // A location Qt cannot name, or one that does not exist on disk, is refused as well, with its
    // own warning.
    if (path.isEmpty() || !QDir(path).exists()) {
        log.LogWarning(QStringLiteral("The folder does not exist"));
        return QString();
    }
    return path;
}

QString DeviceIdentifier(const QString& name)
{
    // Any name other than auto gets the upper-case hex MD5 of its UTF-8 bytes, which is 32
    // characters long.
    if (name == QLatin1String("auto"))
        return QString(32, QLatin1Char('0'));
    return QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QString Cfg2FromIdentifier(const QString& identifier)
{
    // Needs 32 characters that decode as hex to exactly 16 bytes. The size check after fromHex
    // catches characters that are not hex digits, since those are skipped.
    if (identifier.size() != 32)
        return QString();
    const QByteArray bytes = QByteArray::fromHex(identifier.toLatin1());
    if (bytes.size() != 16)
        return QString();
    static const int order[16] = {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};
    QByteArray out;
    int sum = 0;
    // Bytes are emitted in the table's order and summed. The result is 32 hex digits plus two for
    // the sum modulo 256; sixteen bytes of 0x01 sum to 16, so the result ends in 10.
    for (int i : order) {
        out.append(bytes[i - 1]);
        sum += quint8(bytes[i - 1]);
    }
    return QString::fromLatin1(out.toHex().toUpper())
           + QStringLiteral("%1").arg(sum % 256, 2, 16, QLatin1Char('0')).toUpper();
}

QList<AudioDevice> ParseDeviceList(const QString& listing)
{
    // Lines look like:   'alsa/default' (Default ALSA Output)
    static const QRegularExpression line(QStringLiteral(R"(^\s*'(.*)'\s+\((.*)\)\s*$)"));
    QList<AudioDevice> devices;
    for (const QString& l : listing.split(QLatin1Char('\n'))) {
        // Lines without a quoted id followed by a parenthesised description are skipped.
        const auto m = line.match(l);
        if (m.hasMatch())
            devices.append({m.captured(2), DeviceIdentifier(m.captured(1)), m.captured(1)});
    }
    return devices;
}

QStringList DeviceListArguments()
{
    return {QStringLiteral("--no-config"), QStringLiteral("--audio-device=help")};
}

bool DSEnum(QList<AudioDevice>& devices, const QString& playerProgram)
{
    devices.clear();
    if (playerProgram.isEmpty())
        return false;
    QProcess p;
    p.setProgram(playerProgram);
    p.setArguments(DeviceListArguments());
    // Standard input reads from the null device so the player cannot wait for input.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    // A player that has not finished after ten seconds is killed, and the call returns false.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    devices = ParseDeviceList(QString::fromUtf8(p.readAllStandardOutput()));
    return !devices.isEmpty();
}
