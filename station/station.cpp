#include "station/station.h"

#include "core/clock.h"
#include "core/fileerror.h"
#include "core/stationwindow.h"
#include "library/listrecovery.h"

#include "player/mixer.h"
#include "player/mixmonitor.h"
#include "stream/streamer.h"
#include "player/playersetup.h"
#include "player/simulatedplayers.h"
#include "platform/espeakengine.h"
#include "platform/power.h"
#include "core/password.h"
#include "core/prompter.h"
#include "shell/lockdown.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QFileInfo>
#include <QStandardPaths>

Station::Station(const Clock& clock, const QString& folder)
    : m_clock(clock)
    , m_paths(folder)
    , m_log(clock, m_paths.folder())
    , m_language(m_paths.folder())
    , m_library(m_paths, m_log, clock)
    , m_programming(m_paths, m_log, m_constants, m_library, clock)
    , m_speech(m_paths, m_log, m_constants, m_library, m_programming, clock, m_language,
               [this](int ms) { m_sleepMs(ms); })
    , m_lists(m_paths, m_library, m_constants, m_language, clock, m_prompter,
              [this] { return m_programming.randomUnit(); }, [this] { return m_editMode; })
    , m_playerProgram(QStandardPaths::findExecutable(QStringLiteral("mpv")))
    , m_profiles(m_paths, m_log, m_language)
{
    // The version texts are known before the first log line, so the headers of
    // the first log file of the day carry them too.
    m_version = FindWinVer();
    m_log.setVersionTexts(m_version.programVersion, m_version.systemVersion);
    m_sleepMs = [](int ms) { QThread::msleep(ms); };
    m_talkWorker.setMaxThreadCount(1);
    m_speech.setBackground([this](std::function<void()> work) { m_talkWorker.start(std::move(work)); });
    m_speech.setEngineFactory([] { return std::make_unique<EspeakEngine>(); });
    auto mpv = std::make_unique<MpvPlayers>(PlayerSocketFolder(m_paths), m_log, m_clock,
                                            [this](int ms) { m_sleepMs(ms); });
    m_setup = std::make_unique<PlayerSetup>(m_paths, m_log, m_constants, m_devices, *mpv, m_table,
                                            m_prompter, [this](int ms) { m_sleepMs(ms); });
    m_players = std::move(mpv);
    buildPlayout();
    m_playout->setBackgroundMeasuring(true);
    // Playing into a sound server: its output is measured too, so a muted
    // or lost sink is found while the players still report sound.
    if (MixMonitor::Available() && AudioOutputPresent()) {
        m_mixMonitor = std::make_unique<MixMonitor>();
        m_mixMonitor->start();
        m_playout->setMixLevel([this] { return m_mixMonitor->levelDb(); });
    }
    m_measuring = std::make_unique<LibraryMeasuring>(m_library, m_log);
    m_measuring->setSave([this] { m_library.SonglistSave(); });
}

Station::~Station()
{
    stopStream();
    // The worker's pool waits for a talk's merge: it is told to stop first.
    m_speech.dropMerge();
}

void Station::setPrompter(Prompter* prompter)
{
    m_prompter = prompter;
    if (m_setup)
        m_setup->setPrompter(prompter);
}

void Station::useSimulatedPlayers(std::function<double(const QString&)> lengthOf)
{
    m_setup.reset();
    m_mixMonitor.reset();
    m_players = std::make_unique<SimulatedPlayers>(m_clock, std::move(lengthOf));
    buildPlayout();
}

void Station::buildPlayout()
{
    m_probe = std::make_unique<PlayerLengthProbe>(*m_players, m_table, m_constants,
                                                  [this](int ms) { m_sleepMs(ms); });
    m_playout = std::make_unique<Playout>(m_paths, m_log, m_constants, m_library, m_programming,
                                          m_speech, *m_players, m_table, m_probe.get(), m_clock, m_language,
                                          [this](int ms) { m_sleepMs(ms); });
    PlayoutHooks hooks;
    hooks.startPlayers = [this] { return !m_setup || m_setup->WinampLoad(false); };
    hooks.playersReady = [this] { return m_setup ? m_setup->instancesReady() : 1; };
    hooks.maintainPlayers = [this] {
        if (m_setup)
            m_setup->recreateLostSockets();
    };
    hooks.fatal = [this](const QString& message) {
        // Set-up failed for good: the station ends, in order, and says why.
        m_fatalMessage = message;
        m_log.LogWarning(QStringLiteral("Stopping: ") + message);
        if (m_quit)
            m_quit();
    };
    hooks.playersTooOld = [this] { return m_setup && m_setup->tooOld(); };
    hooks.lineInMute = [this](bool muted) { LineInMuteSet(muted, m_log); };
    hooks.restart = [this] { mnuRestart_Click(); };
    hooks.restartDialog = [this] { return !m_restartDialog || m_restartDialog(); };
    hooks.listMain = [this] { m_lists.ListMain(m_lists.sortField()); };
    hooks.itemStarted = [this](int player, const QString& title, int seconds) {
        for (const ItemListener& l : m_itemListeners)
            l(player, title, seconds);
    };
    hooks.restartPlayer = [this](int p) {
        if (m_setup)
            return m_setup->startInstance(p);
        if (auto* simulated = dynamic_cast<SimulatedPlayers*>(m_players.get())) {
            simulated->start(m_table.cls(p));
            return true;
        }
        return false;
    };
    // The station starts unlocked exactly when no password is set.
    hooks.firstTick = [this] {
        m_editMode = !m_constants.sw.isEmpty() || m_startLocked;
        m_lastMenuUse = m_clock.now();
        EditModeChange();
        m_firstTickPending = false;
    };
    hooks.autoLock = [this](const QDateTime& now) {
        if (m_editMode && !m_constants.sw.isEmpty() && m_lastMenuUse.isValid()
            && m_lastMenuUse.secsTo(now) > AutoLockSeconds)
            EditModeChange();
    };
    m_playout->setHooks(hooks);
    ProgrammingHooks p;
    p.autoMode = [this] { return m_playout->AutoMode; };
    p.toggleAuto = [this](bool forced) { m_playout->btnAuto_Click(forced); };
    p.applyForce = [this](bool force) { m_playout->applyForce(force); };
    p.cueTalk = [this](const QString& section) { m_speech.CueTalk(section); };
    p.refreshModeCaptions = [this] { m_playout->refreshModeCaptions(); };
    p.formatChanged = [this] {
        if (m_window)
            m_window->formatChanged();
    };
    p.hideFormatChooser = [this] {
        if (m_window)
            m_window->hideFormatChooser();
    };
    m_programming.setHooks(p);
    SpeechHooks s;
    s.playFile = [this](const QString& file) { m_playout->PlayDiskFile(file); };
    s.playTest = [this](const QString& file) { m_playout->PlaySecond(file); };
    s.showMessage = [this](const QString& text) { m_playout->showMessage(text); };
    m_speech.setHooks(s);
}

Station::LoadResult Station::Form_Load()
{
    m_firstTickPending = true;
    m_log.setEnabled(true);
    m_log.LogDebug(QStringLiteral("---"));
    m_log.LogDebug(QStringLiteral("Start Form_Load"));

    // One station per folder: a lock file held while the program runs. A lock
    // left by a program that died is taken over; age alone never frees it.
    auto lock = std::make_unique<QLockFile>(m_paths.lockFile());
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            // No lock can be made: the folder is read-only, full or not ours.
            // The station could keep none of its lists there.
            m_fatalMessage = QStringLiteral("The station folder %1 cannot be written: its lock file %2 cannot be made")
                                 .arg(m_paths.folder(), QFileInfo(m_paths.lockFile()).fileName());
            m_log.LogWarning(m_fatalMessage);
            return LoadResult::Failed;
        }
        m_log.LogDebug(QStringLiteral("PrevInstance Exit"));
        return LoadResult::PrevInstance;
    }
    m_lock = std::move(lock);

    try {
        loadSteps();
    } catch (const StationError& e) {
        ReportError(m_log, e, QStringLiteral("Form_Load"));
        m_log.LogDebug(QStringLiteral("Error in Form_Load"));
        m_log.LogWarning(QStringLiteral("Error in Form_Load"));
        return LoadResult::Failed;
    } catch (const std::exception& e) {
        m_log.LogWarning(QString::fromLocal8Bit(e.what()));
        m_log.LogDebug(QStringLiteral("Error in Form_Load"));
        m_log.LogWarning(QStringLiteral("Error in Form_Load"));
        return LoadResult::Failed;
    }
    startStream();
    return LoadResult::Loaded;
}

void Station::startStream()
{
    if (!m_setup)
        return; // simulated players: nothing is heard, nothing to send
    const StreamSettings settings = LoadStreamSettings(m_paths.settingsFile());
    if (!settings.enabled)
        return;
    if (const QString problem = settings.problem(); !problem.isEmpty()) {
        m_log.LogWarning(QStringLiteral("Stream not started: ") + problem);
        return;
    }
    if (!MixMonitor::Available()) {
        m_log.LogWarning(QStringLiteral("Stream not started: no sound server to record the station's output from"));
        return;
    }
    // The stream runs in a thread of its own: its network waits never
    // reach the tick. Its lines come back to this thread for the log.
    m_streamContext = std::make_unique<QObject>();
    m_streamThread = std::make_unique<QThread>();
    m_streamThread->setObjectName(QStringLiteral("stream"));
    auto* streamer = new Streamer(settings);
    streamer->moveToThread(m_streamThread.get());
    QObject::connect(m_streamThread.get(), &QThread::finished, streamer, &QObject::deleteLater);
    QObject::connect(streamer, &Streamer::message, m_streamContext.get(),
                     [this](const QString& text) { m_log.LogWarning(text); });
    m_streamer = streamer;
    m_streamThread->start();
    QMetaObject::invokeMethod(streamer, &Streamer::start, Qt::QueuedConnection);
    addItemListener([this](int, const QString& title, int) {
        if (m_streamer)
            QMetaObject::invokeMethod(m_streamer, [s = m_streamer, title] { s->setTitle(title); },
                                      Qt::QueuedConnection);
    });
}

void Station::stopStream()
{
    if (!m_streamThread)
        return;
    m_streamer->abortNetwork();
    QMetaObject::invokeMethod(m_streamer, &Streamer::stop, Qt::BlockingQueuedConnection);
    m_streamThread->quit();
    m_streamThread->wait(10000);
    m_streamer = nullptr;
    m_streamThread.reset();
    m_streamContext.reset();
}

void Station::loadSteps()
{
    m_log.LogDebug(QStringLiteral("FindWinVer"));
    m_version = FindWinVer();
    m_log.setVersionTexts(m_version.programVersion, m_version.systemVersion);

    // A settings file found empty, binary or cut off (a crash while it was
    // written, a full disk) is replaced by its backup before anything reads it.
    for (const char* name : {"merrowin", "formats", "schedule", "insert", "talk", "speakers"}) {
        ListFileCheck check{m_paths.file(QLatin1StringView(name)), ListBackupsFolder(m_paths), m_clock.now()};
        check.settingsFile = true;
        RecoverSettingsFile(check, m_log);
    }

    m_log.LogDebug(QStringLiteral("IniLoadConstants"));
    IniLoadConstants(m_constants, m_paths, m_log, SystemLanguageName());
    m_devices.clear();

    m_log.LogDebug(QStringLiteral("DSEnum"));
    if (!DSEnum(m_devices, m_playerProgram))
        m_log.LogWarning(QStringLiteral("Couldn't enumerate DirectSound devices"));

    m_log.LogDebug(QStringLiteral("SpkrLoadIni"));
    m_speech.SpkrLoadIni();
    m_library.setHeaderNames(m_language);

    m_log.LogDebug(QStringLiteral("LangCtrLoad"));
    if (m_window)
        m_window->LangCtrLoad(true);

    m_log.LogDebug(QStringLiteral("LangChoice"));
    m_language.choose(m_constants.UserLanguage, m_paths.settingsFile(), m_log);
    m_constants.UserLanguage = m_language.language();
    m_library.setHeaderNames(m_language);
    if (m_window)
        m_window->LangCtrLoad(false);

    m_log.LogDebug(QStringLiteral("frmAbout"));
    if (m_window)
        m_window->showAbout();

    m_log.LogDebug(QStringLiteral("FormatFinder"));
    m_programming.FormatFinder();

    m_log.LogDebug(QStringLiteral("LangCtrLblFormat"));
    if (m_window)
        m_window->LangCtrLblFormat();

    m_log.LogDebug(QStringLiteral("SonglistLoad"));
    m_library.SonglistLoad();

    m_log.LogDebug(QStringLiteral("End Form_Load"));
}

void Station::savePlacement()
{
    if (!m_window)
        return;
    const WindowPlacement p = m_window->placement();
    const QString file = m_paths.settingsFile();
    const QString section = QStringLiteral("Position");
    IniWrite(file, section, QStringLiteral("Left"), QString::number(p.left), m_log);
    IniWrite(file, section, QStringLiteral("Top"), QString::number(p.top), m_log);
    IniWrite(file, section, QStringLiteral("Width"), QString::number(p.width), m_log);
    IniWrite(file, section, QStringLiteral("Height"), QString::number(p.height), m_log);
    IniWrite(file, section, QStringLiteral("SizeMax"),
             p.maximised ? QStringLiteral("1") : QStringLiteral("0"), m_log);
}

void Station::Form_Unload()
{
    // What was measured so far is kept; the next run measures the rest.
    m_measuring->stop();
    // The format resumes, next time, at the line of the item cued but not played.
    m_programming.FormatRewind();
    savePlacement();
    m_speech.SpkrSaveIni();
    // A restart in Auto mode keeps the Cue List for the next start.
    if (m_restartRequested && m_restartInAuto)
        m_library.setRestartPending(true);
    // Otherwise the Cue List is not kept: what the schedule queued and did
    // not air is queued again by the next start.
    if (!m_library.restartPending())
        m_programming.ForgetQueuedInserts();
    m_library.SonglistSave();
    stopStream();
    if (m_setup)
        m_setup->WinampUnLoad(false);
    // How the playout thread fared over the whole run, for the timing log.
    m_log.LogTiming(QStringLiteral("Ticks since the start: worst delay %1 ms, longest tick %2 ms")
                        .arg(m_playout->tickStats().worstLateMs)
                        .arg(m_playout->tickStats().worstBlockMs));
    m_log.LogWarning(QStringLiteral("End Merrowin version ") + m_version.programVersion);
    m_lock.reset();
}

bool Station::saveProfile(const QString& name, QString* message)
{
    // The lists as they are now (what aired since the last save included)
    // and the speakers go into the profile, not the files as last saved.
    m_library.SonglistSave();
    m_speech.SpkrSaveIni();
    savePlacement();
    return m_profiles.save(name, message);
}

void Station::stopPlayers()
{
    for (const QString& cls : m_table.WaClass)
        m_players->WaStop(cls, false);
}

bool Station::mnuExit_Click()
{
    if (!m_editMode)
        return false;
    stopPlayers();
    if (m_window)
        m_window->closeWindows();
    return true;
}

void Station::EditModeChange()
{
    m_editMode = !m_editMode;
    m_lastMenuUse = m_clock.now();
    if (m_window)
        m_window->editModeChanged(m_editMode);
}

void Station::noteActivity()
{
    m_lastMenuUse = m_clock.now();
}

bool Station::cmdPassOK_Click(const QString& typed)
{
    if (m_editMode || !PasswordMatches(m_constants.sw, typed))
        return false;
    EditModeChange();
    return true;
}

void Station::mnuExWin_Click(int index)
{
    const bool restart = index == 1;
    if (m_shutDownAsked || !m_prompter)
        return;
    const QString question = restart ? QStringLiteral("Restart the computer? The station goes off the air.")
                                     : QStringLiteral("Shut down the computer? The station goes off the air.");
    const QString title = restart ? QStringLiteral("Restart Computer") : QStringLiteral("Shut Down Computer");
    if (!m_prompter->YesNo(m_language.LangText(question), m_language.LangText(title)))
        return;
    m_log.LogWarning(restart ? QStringLiteral("Restart Windows") : QStringLiteral("Exit Windows"));
    if (!m_power) {
        m_systemPower = std::make_unique<SystemdPower>();
        m_power = m_systemPower.get();
    }
    // The players go on until the system has taken the request: a refused
    // shut-down must not take the station off the air.
    m_shutDownAsked = true;
    m_power->shutDown(restart, [this](bool accepted, const QString& error) {
        m_shutDownAsked = false;
        if (!accepted) {
            m_log.LogWarning(QStringLiteral("The computer could not be shut down or restarted: ") + error);
            if (m_prompter)
                m_prompter->MsgBox(m_language.LangText(QStringLiteral("The computer could not be shut down or restarted."))
                                   + QStringLiteral("\n") + error);
            return;
        }
        stopPlayers();
        if (m_window)
            m_window->closeWindows();
    });
}

void Station::reloadAfterProfile()
{
    // The Cue and History Lists go on as they were, on the same files: the
    // loaded song list numbers its entries its own way, and a line whose
    // file it lacks is dropped (a cued jingle never becomes a song).
    ItemList& cue = m_library.cueList();
    ItemList& hist = m_library.histList();
    std::vector<ListItem> history;
    for (int row = 0; row < hist.count(); ++row)
        history.push_back(hist.item(row));
    const SongLibrary::ListRefs refs = m_library.NoteListRefs();
    IniLoadConstants(m_constants, m_paths, m_log, SystemLanguageName());
    m_library.SonglistRead();
    hist.clear();
    for (ListItem& item : history)
        hist.append(std::move(item));
    m_library.RestoreListRefs(refs);
    auto dropGone = [](ItemList& list, const QStringList& paths) {
        for (int row = std::min(list.count(), int(paths.size())) - 1; row >= 0; --row)
            if (!paths[row].isEmpty() && list.number(row) == 0)
                list.removeAt(row);
    };
    dropGone(cue, refs.cue);
    dropGone(hist, refs.hist);
    for (int row = 0; row < cue.count(); ++row)
        if (cue.number(row) > 0)
            cue.setText(row, m_library.CueText(cue.number(row)));
    m_library.SonglistSave();
    // A talk rendered (or rendering) and not yet on air named the lines as
    // they were and used the old speakers: it is rendered again.
    if (!m_speech.Speaking && (m_speech.SpeakGenerated || m_speech.SpeakGenerating))
        m_speech.cancelTalk();
    // The loaded speakers, language and colours take effect (and the old
    // speakers are never saved over the new file).
    m_speech.reloadSpeakers();
    m_constants.UserLanguage = m_language.choose(m_constants.UserLanguage, m_paths.settingsFile(), m_log);
    m_library.setHeaderNames(m_language);
    m_lists.ListMain(m_lists.sortField());
    if (m_window)
        m_window->settingsReloaded();
}

void Station::restartSecondPlayer()
{
    if (m_setup)
        m_setup->WinampLoad(true);
}

void Station::mnuRestart_Click()
{
    m_log.LogWarning(QStringLiteral("Restart (with music if playing)"));
    if (const QString why = m_restartCheck ? m_restartCheck() : QString(); !why.isEmpty()) {
        m_log.LogWarning(why + QStringLiteral("; the station carries on"));
        return;
    }
    const QDir folder(m_paths.folder());
    for (const QString& f : folder.entryList({QStringLiteral("cuelist.*")}, QDir::Files))
        QFile::remove(folder.filePath(f));
    if (!m_quit) {
        // Nothing can end this program here (a simulation): it carries on.
        m_log.LogWarning(QStringLiteral("Restart not possible here; the station carries on"));
        m_library.setRestartPending(false);
        return;
    }
    m_restartInAuto = m_playout->AutoMode;
    if (m_restartInAuto)
        m_library.setRestartPending(true);
    m_restartRequested = true;
    if (m_window)
        m_window->closeWindows();
    m_quit();
}

QStringList Station::restartArguments(const QString& program, const QStringList& arguments) const
{
    QString id = QString::number(QCoreApplication::applicationPid());
    if (!m_editMode)
        id += QStringLiteral("hide");
    return QStringList{id, program} + arguments;
}

bool CreateStationFolder(const QString& folder, QString* error)
{
    if (QFileInfo::exists(folder))
        return true;
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Cannot create the station folder ") + folder;
        return false;
    }
    const StationPaths paths(folder);
    SystemClock clock;
    Log log(clock, paths.folder());
    IniWrite(paths.settingsFile(), QStringLiteral("Constants"), QStringLiteral("ProdLog"),
             QStringLiteral("1"), log);
    return true;
}
