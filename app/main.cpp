// merrowin: radio-station automation. Parses the command line, finds the
// station folder and runs the station: start-up, the playout tick until a
// signal or the operator ends it, shutdown.

#include "core/clock.h"
#include "core/prompter.h"
#include "app/analyze.h"
#include "app/simulate.h"
#include "remote/remotecontrol.h"
#include "shell/demostation.h"
#include "shell/largestation.h"
#include "station/station.h"
#include "ui/frmmain.h"
#include "ui/frmrestart.h"
#include "ui/widgetprompter.h"

#include <QFileInfo>

#include <QCommandLineParser>
#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

// Appends the newline and flushes immediately, so console lines keep their order even when stdout
// and stderr go to the same place.
void Print(FILE* to, const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), to);
    std::fflush(to);
}

// Set only by the signal handlers and read by the tick and by RunAnalyze; an atomic flag is about
// the only thing a handler can touch without risk.
std::atomic<bool> g_stop{false};
std::atomic<bool> g_restart{false};

extern "C" void OnSignal(int)
{
    g_stop = true;
}

// SIGHUP: the restart command, with the music playing on.
extern "C" void OnHangup(int)
{
    g_restart = true;
}

// Messages for the operator, on a station without windows.
class PrintPrompter final : public Prompter
{
public:
    void MsgBox(const QString& text) override { Print(stderr, text); }
};

// Consecutive failed start-ups (carried through restarts) and their limit.
const char* const FailedStartsVariable = "MERROWIN_FAILED_STARTS";
// The count travels in an environment variable, which the restart companion and the run it starts
// inherit.
constexpr int MaxFailedStarts = 3;

// The restart companion: beside this program (or in the build tree's tools
// folder), else on PATH.
QString FindCompanion()
{
    // Returns the companion's canonical path, or an empty string when none is executable and PATH
    // has none.
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + QStringLiteral("/merstart"), dir + QStringLiteral("/../tools/merstart")})
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("merstart"));
}

// Returns false, with a warning in the log and on stderr, when no companion is found or it cannot
// be started detached.
bool StartCompanion(Station& station, const QStringList& again)
{
    const QString companion = FindCompanion();
    const QStringList args = station.restartArguments(QCoreApplication::applicationFilePath(), again);
    if (companion.isEmpty() || !QProcess::startDetached(companion, args)) {
        station.log().LogWarning(QStringLiteral("Cannot start the restart companion merstart"));
        Print(stderr, QStringLiteral("Cannot start merstart; start the station again by hand."));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // Windows when there is a display and the run needs them.
    bool windowed = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
                    || qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen");
    // The arguments are scanned by hand because the application object, which does the real
    // parsing, must already be QApplication or QCoreApplication; both "--analyze" and
    // "--simulate=24h" forms are caught.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        for (const char* textOnly : {"--headless", "--simulate", "--make-demo", "--startup-only", "--analyze",
                                     "--help", "-h", "--version", "-v"})
            if (a == textOnly || a.startsWith(QByteArray(textOnly) + '='))
                windowed = false;
    }
    // QApplication needs a display, so runs without windows get a QCoreApplication.
    std::unique_ptr<QCoreApplication> application =
        windowed ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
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
    const QCommandLineOption headlessOption(
        QStringLiteral("headless"),
        QStringLiteral("Run without windows, printing each item as it goes on air."));
    const QCommandLineOption onceOption(
        QStringLiteral("startup-only"),
        QStringLiteral("Run start-up and shutdown, then stop (checks a station folder)."));
    const QCommandLineOption demoOption(
        QStringLiteral("make-demo"),
        QStringLiteral("Create a demo station in DIR (songs, jingles, ids, ads, formats, schedule) "
                       "and stop."),
        QStringLiteral("DIR"));
    const QCommandLineOption songsOption(
        QStringLiteral("songs"),
        QStringLiteral("With --make-demo: a large generated station of N songs (links to a few tone files of their lengths) "
                       "with a dense schedule."),
        QStringLiteral("N"));
    const QCommandLineOption simulateOption(
        QStringLiteral("simulate"),
        QStringLiteral("Run the station on a virtual clock with simulated players for DURATION "
                       "(90m, 24h, 7d) and print the as-run log. Works on a copy of the station."),
        QStringLiteral("DURATION"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Random seed of a simulation."),
                                        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption startOption(QStringLiteral("start"),
                                         QStringLiteral("Simulated start, \"yyyy-mm-dd hh:nn\"."),
                                         QStringLiteral("TIME"));
    const QCommandLineOption commitOption(
        QStringLiteral("commit"), QStringLiteral("Let a simulation write the station's own files."));
    const QCommandLineOption faultsOption(
        QStringLiteral("faults"),
        QStringLiteral("With --simulate: inject faults (players dying, silent files, muted players, speech hangs, clock jumps)."));
    const QCommandLineOption lockedOption(
        QStringLiteral("locked"),
        QStringLiteral("Start locked (the restart companion passes it on when the station was locked)."));
    const QCommandLineOption analyzeOption(
        QStringLiteral("analyze"),
        QStringLiteral("Measure the loudness and cue points of the station's entries not measured yet, "
                       "saving as it goes (stopped, the next run goes on with the rest), and stop."));
    const QCommandLineOption analyzeOnAirOption(
        QStringLiteral("analyze-on-air"),
        QStringLiteral("Run the station and measure its entries not measured yet in the background "
                       "while it plays (Edit > Measure Loudness)."));
    parser.addOptions({stationOption, headlessOption, onceOption, demoOption, songsOption, simulateOption,
                       seedOption, startOption, commitOption, lockedOption, faultsOption, analyzeOption,
                       analyzeOnAirOption});
    // Exits the program itself for --help, --version and unknown options.
    parser.process(app);

    // Handled before any station is created; it needs an explicit --station and never falls back
    // to the per-user folder.
    if (parser.isSet(analyzeOption)) {
        if (!parser.isSet(stationOption)) {
            Print(stderr, QStringLiteral("Usage: merrowin --analyze --station DIR"));
            return 2;
        }
        // During a run, SIGINT and SIGTERM only set g_stop, which RunAnalyze polls.
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        return RunAnalyze(parser.value(stationOption), g_stop);
    }

    if (parser.isSet(simulateOption)) {
        SimulationOptions o;
        bool ok = false;
        // A bad duration leaves ok false; "90m" gives 1.5 hours.
        o.hours = ParseDurationHours(parser.value(simulateOption), &ok);
        o.station = parser.value(stationOption);
        o.seed = parser.value(seedOption).toULongLong();
        o.commit = parser.isSet(commitOption);
        o.faults = parser.isSet(faultsOption);
        if (parser.isSet(startOption))
            o.start = QDateTime::fromString(parser.value(startOption), QStringLiteral("yyyy-MM-dd hh:mm"));
        // One usage line covers every bad input: an unparsed or non-positive duration, no station,
        // or a --start that does not match the format.
        if (!ok || o.hours <= 0 || o.station.isEmpty() || (parser.isSet(startOption) && !o.start.isValid())) {
            Print(stderr, QStringLiteral("Usage: merrowin --simulate DURATION --station DIR [--seed N] "
                                         "[--start \"yyyy-mm-dd hh:nn\"] [--commit]"));
            return 2;
        }
        return RunSimulation(o);
    }

    QString error;
    if (parser.isSet(demoOption)) {
        const QString demo = parser.value(demoOption);
        if (QFileInfo::exists(demo + QStringLiteral("/merrowin.mrw"))) {
            Print(stderr, demo + QStringLiteral(" already holds a station."));
            return 2;
        }
        bool large = false;
        // Without --songs the value is empty, toInt fails and `large` stays false, giving the
        // ordinary demo; --songs 50 or a non-number is refused.
        const int songs = parser.value(songsOption).toInt(&large);
        if (parser.isSet(songsOption) && (!large || songs < 100 || songs > 1000000)) {
            Print(stderr, QStringLiteral("--songs takes a number from 100 to 1000000."));
            return 2;
        }
        if (!(large ? MakeLargeStation(demo, songs, &error) : MakeDemoStation(demo, &error))) {
            Print(stderr, error);
            return 2;
        }
        Print(stdout, QStringLiteral("Demo station made in ") + demo);
        return 0;
    }
    // Without --station: the per-user station, a demo station the first time.
    const QString folder = parser.isSet(stationOption)
                               ? parser.value(stationOption)
                               : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // A demo station is made only for the default folder, and only when it does not exist yet.
    if (!parser.isSet(stationOption) && !QFileInfo::exists(folder)) {
        if (!MakeDemoStation(folder, &error)) {
            Print(stderr, error);
            return 2;
        }
        Print(stdout, QStringLiteral("Made a demo station in ") + folder);
    }
    if (!CreateStationFolder(folder, &error)) {
        Print(stderr, error);
        return 2;
    }

    SystemClock clock;
    Station station(clock, folder);
    PrintPrompter prompter;
    // The console prompter is set first and replaced by the window's prompter when there are
    // windows.
    station.setPrompter(&prompter);
    std::unique_ptr<FrmMain> window;
    std::unique_ptr<WidgetPrompter> questions;
    if (windowed) {
        window = std::make_unique<FrmMain>(station);
        questions = std::make_unique<WidgetPrompter>(window.get());
        station.setPrompter(questions.get());
        station.setWindow(window.get());
    }
    Print(stdout, QStringLiteral("Station folder: ") + station.paths().folder());

    station.setStartLocked(parser.isSet(lockedOption));
    // How this station is started again after a restart.
    QStringList again{QStringLiteral("--station"), station.paths().folder()};
    if (parser.isSet(headlessOption))
        again << QStringLiteral("--headless");

    switch (station.Form_Load()) {
    case Station::LoadResult::PrevInstance:
        Print(stderr, QStringLiteral("Another Merrowin is already running on this station folder."));
        return 3;
    case Station::LoadResult::Failed: {
        if (!station.fatalMessage().isEmpty()) {
            // Starting again would fail the same way.
            Print(stderr, station.fatalMessage());
            // Exit 4 marks a failure that restarting cannot cure, so no companion is started.
            return 4;
        }
        Print(stderr, QStringLiteral("Start-up failed; see ") + station.log().logFolder());
        // The restart command, unless start-up keeps failing.
        const int failed = qEnvironmentVariableIntValue(FailedStartsVariable) + 1;
        if (failed > MaxFailedStarts) {
            station.log().LogWarning(QStringLiteral("Start-up failed %1 times in a row; not restarting again").arg(failed));
            return 1;
        }
        qputenv(FailedStartsVariable, QByteArray::number(failed));
        // Nothing was loaded whole, so nothing is saved on the way out.
        station.setQuit([] {});
        station.mnuRestart_Click();
        StartCompanion(station, again);
        return 1;
    }
    case Station::LoadResult::Loaded:
        // A good start clears the counter for this process and for any companion it starts later.
        qunsetenv(FailedStartsVariable);
        break;
    }
    // The signals are taken from here on (the tick acts on them), so one
    // sent on the word "Started" is never met by the default action.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnHangup);
    Print(stdout, QStringLiteral("Started; logs in ") + station.log().logFolder());
    // Stops before any window, remote control or tick, so only load and unload are exercised.
    if (parser.isSet(onceOption)) {
        station.Form_Unload();
        Print(stdout, QStringLiteral("Stopped."));
        return 0;
    }

    if (window) {
        window->restorePlacement();
        window->show();
        window->LangChoice(station.constants().UserLanguage);
        // The dialog is modal, and its answer becomes the return value of the lambda.
        station.setRestartDialog([&station, &window] {
            FrmRestart dialog(station.language(), window.get());
            dialog.exec();
            return dialog.restartChosen();
        });
    }
    PlayoutView view;
    // Speech is skipped here because `spoken` prints it with its text.
    view.onAir = [&station](int player, const QString& title, int seconds) {
        if (station.playerTable().NowPlayingFile[player] == station.playout().speechFile())
            return; // a talk: printed with its text
        Print(stdout, QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  wa")
                          + QString::number(player) + QStringLiteral("  ") + title + QStringLiteral("  (")
                          + QString::number(seconds) + QStringLiteral(" s)"));
    };
    view.spoken = [](const QString& text) {
        Print(stdout, QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("  talk ")
                          + text);
    };
    // Headless, what the window would show goes to the console.
    auto now = [] { return QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss")); };
    // Empty alert texts print nothing.
    view.alert = [now](const QString& text) {
        if (!text.isEmpty())
            Print(stderr, now() + QStringLiteral("  ") + text);
    };
    // With a window, the playout view and unsaved-file messages are left to it.
    if (!window) {
        station.playout().setView(view);
        station.log().setNotSaved([now](const QString& file, const QString& why) {
            Print(stderr, now() + QStringLiteral("  Not saved: ") + file + QStringLiteral(" (") + why + QLatin1Char(')'));
        });
    }
    station.setQuit([&app] { app.quit(); });
    // An empty string means the companion was found.
    station.setRestartCheck([] {
        return FindCompanion().isEmpty() ? QStringLiteral("Cannot start the restart companion merstart")
                                         : QString();
    });
    if (parser.isSet(analyzeOnAirOption)) {
        // Headless, the progress goes to the console; the window shows it.
        if (!window)
            PrintMeasuringProgress(station.measuring(), stdout);
        // A false return is reported as every entry already being measured.
        if (!station.measuring().start())
            Print(stdout, QStringLiteral("Every entry is measured."));
    }
    // Now playing and remote control over HTTP, when the settings switch it
    // on; windowed or not, on this thread beside the tick.
    RemoteControl remote(station);
    if (remote.start())
        Print(stdout, QStringLiteral("Remote control on port ") + QString::number(remote.port()));

    // Single-shot and rearmed after each tick, so a long tick never causes ticks to pile up, and
    // each new interval comes from tickIntervalMs.
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (g_stop) {
            // A locked window refuses to close, and a refusal stops the quit:
            // the station closes its windows itself.
            if (window)
                window->closeWindows();
            app.quit();
            return;
        }
        // exchange clears the flag, so one SIGHUP gives one restart attempt.
        if (g_restart.exchange(false)) {
            station.mnuRestart_Click();
            // Returning here leaves the tick unarmed; the restart itself is handled after app.exec
            // returns.
            if (station.restartRequested())
                return;
        }
        // Read before the tick runs, so the window is told after the first tick and never again.
        const bool first = station.playout().firstTickPending;
        station.playout().TimerPos_Timer();
        if (first && window)
            window->firstTick();
        tick.start(station.playout().tickIntervalMs);
    });
    // The first tick runs almost as soon as the event loop starts.
    tick.start(1);
    app.exec();

    // A fatal message set while running wins over both restart and stop, and gives exit 4.
    if (!station.fatalMessage().isEmpty()) {
        // Set-up failed for good: shut down in order and say why.
        Print(stderr, station.fatalMessage());
        station.Form_Unload();
        Print(stderr, QStringLiteral("The station stopped; see ") + station.log().logFolder());
        return 4;
    }
    if (station.restartRequested()) {
        // A restart: the music goes on while the companion starts us again.
        Print(stdout, QStringLiteral("Restarting..."));
        station.Form_Unload();
        // Exit 0 only when the companion was started.
        return StartCompanion(station, again) ? 0 : 1;
    }
    // A stop by signal is the operator's Exit: players stop, then shut down.
    Print(stdout, QStringLiteral("Stopping..."));
    // Players are stopped before the station unloads.
    station.stopPlayers();
    station.Form_Unload();
    Print(stdout, QStringLiteral("Stopped."));
    return 0;
}
