// merrowin: radio-station automation. Parses the command line, finds the
// station folder and runs the station's start-up and shutdown.

#include "core/clock.h"
#include "core/station.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

namespace {

void Print(FILE* to, const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), to);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("merrowin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MERROWIN_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The Merrowin Radio Vize: radio-station automation."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption stationOption(
        QStringLiteral("station"),
        QStringLiteral("The station folder holding settings, lists, logs and speech files "
                       "(created when missing). Default: the per-user data folder."),
        QStringLiteral("DIR"));
    parser.addOption(stationOption);
    parser.process(app);

    const QString folder = parser.isSet(stationOption)
                               ? parser.value(stationOption)
                               : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString error;
    if (!CreateStationFolder(folder, &error)) {
        Print(stderr, error);
        return 2;
    }

    SystemClock clock;
    Station station(clock, folder);
    Print(stdout, QStringLiteral("Station folder: ") + station.paths().folder());

    switch (station.Form_Load()) {
    case Station::LoadResult::PrevInstance:
        Print(stderr, QStringLiteral("Another Merrowin is already running on this station folder."));
        return 3;
    case Station::LoadResult::Failed:
        Print(stderr, QStringLiteral("Start-up failed; see ") + station.log().logFolder());
        return 1;
    case Station::LoadResult::Loaded:
        break;
    }
    Print(stdout, QStringLiteral("Started; logs in ") + station.log().logFolder());

    station.Form_Unload();
    Print(stdout, QStringLiteral("Stopped."));
    return 0;
}
