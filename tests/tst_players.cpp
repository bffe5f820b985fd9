/*
 * Checks the layer that runs mpv as the station's players: the JSON line protocol, the retry loop
 * for queued commands, a simulated player driven by a virtual clock, time-outs against local
 * sockets that accept but never answer, the mixer without a card, the setup helpers and, when mpv
 * and sox are on the machine, real mpv instances. TestPlayers keeps one VirtualClock for the whole
 * object, so time advanced in one slot carries into the next. TestRealPlayers builds a fresh
 * RealPlayers fixture per slot. That fixture's members depend on one another, so their declaration
 * order is also their construction order. One main runs both classes.
 */
#include "core/clock.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/prompter.h"
#include "media/tracktime.h"
#include "media/wavtools.h"
#include "player/mixer.h"
#include "player/mpvplayers.h"
#include "player/mpvprotocol.h"
#include "player/playersetup.h"
#include "player/simulatedplayers.h"
#include "testutil.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QTest>
#include <QRegularExpression>
#include <QThread>
#include <QTcpServer>

#include <csignal>

using namespace testutil;

class TestPlayers : public QObject
{
    Q_OBJECT

private:
    VirtualClock m_clock{QDateTime(QDate(2026, 8, 1), QTime(9, 0))};

    // Reads back the lines logged under the warning category, so tests can compare exact messages.
    static QStringList warnings(Log& log) { return logTexts(log.fileFor(QStringLiteral("warning"))); }

private Q_SLOTS:
    void protocol()
    {
        QCOMPARE(MpvProtocol::Encode({"get_property", "time-pos"}, 7),
                 QByteArray(R"({"command":["get_property","time-pos"],"request_id":7})" "\n"));
        auto reply = MpvProtocol::Decode(R"({"data":12.5,"request_id":7,"error":"success"})");
        QVERIFY(reply && reply->ok());
        QCOMPARE(reply->requestId, 7);
        QCOMPARE(reply->data.toDouble(), 12.5);
        auto unavailable = MpvProtocol::Decode(R"({"request_id":8,"error":"property unavailable"})");
        // An error string other than success still counts as a reply, so the caller gets a failed
        // answer and does not wait for one.
        QVERIFY(unavailable && unavailable->isReply && !unavailable->ok());
        auto event = MpvProtocol::Decode(R"({"event":"end-file","reason":"eof"})");
        QVERIFY(event && !event->isReply);
        QCOMPARE(event->event, QStringLiteral("end-file"));
        // Text that is not JSON, and JSON that is not an object, both decode to nothing.
        QVERIFY(!MpvProtocol::Decode("not json"));
        QVERIFY(!MpvProtocol::Decode("[1,2]"));

        // The expected values pack the version as major, minor and patch bytes: 0.35.1 gives 0x23
        // for 35, shifted left eight, plus 1, so 0x2301; 1.2 gives 0x10200; a leading v and a
        // suffix are ignored, and text without a version gives 0.
        QCOMPARE(MpvProtocol::VersionNumber("mpv 0.35.1"), 0x2301);
        QCOMPARE(MpvProtocol::VersionNumber("mpv v0.36.0-dirty"), 0x2400);
        QCOMPARE(MpvProtocol::VersionNumber("mpv 1.2"), 0x10200);
        QCOMPARE(MpvProtocol::VersionNumber("garbage"), 0);
        // The station's 0 to 255 volume maps onto mpv's 0 to 100 and is capped at 100; 128 gives
        // 128 / 255 × 100 ≈ 50.196.
        QCOMPARE(MpvProtocol::Volume(255), 100.0);
        QCOMPARE(MpvProtocol::Volume(0), 0.0);
        QCOMPARE(MpvProtocol::Volume(400), 100.0);
        QVERIFY(qAbs(MpvProtocol::Volume(128) - 50.196) < 0.001);
        // A file that fails in the player's audio output (no sound server,
        // or one gone for a moment) is the player's fault: the file is not
        // put aside. What is wrong with the file itself is the file's.
        QVERIFY(MpvPlayers::PlayerFault("audio output initialization failed"));
        QVERIFY(!MpvPlayers::PlayerFault("unrecognized file format"));
        QVERIFY(!MpvPlayers::PlayerFault("no audio or video data played"));
        QVERIFY(!MpvPlayers::PlayerFault("loading failed"));
    }

    void queuedCommandRetry()
    {
        QTemporaryDir dir;
        Log log(m_clock, dir.path());
        int attempts = 0;
        // Sleeping only advances the virtual clock, so the five-second give-up is reached at once,
        // with no real waiting.
        auto sleep = [&](int ms) { m_clock.advanceMs(ms); };
        // The third attempt succeeds, so no warning is logged.
        WaPostCommand([&] { return ++attempts == 3; }, 40047, m_clock, sleep, log);
        QCOMPARE(attempts, 3);
        QVERIFY(warnings(log).isEmpty());

        attempts = 0;
        const QDateTime start = m_clock.now();
        // Every attempt fails: the loop must give up a little after five virtual seconds and log
        // the command number once.
        WaPostCommand([&] { ++attempts; return false; }, 40047, m_clock, sleep, log);
        QCOMPARE(warnings(log), QStringList{"Couldn't queue message for 5 seconds: 40047"});
        const qint64 gaveUpAfter = start.msecsTo(m_clock.now());
        QVERIFY(gaveUpAfter > 5000 && gaveUpAfter <= 6000);
        // The attempt count and the 5000 to 6000 ms window together pin the spacing of the
        // retries.
        QCOMPARE(attempts, 52);
    }

    void simulatedPlayers()
    {
        // The length callback gives -1 for the file named bad and 20 seconds for any other file.
        SimulatedPlayers p(m_clock, [](const QString& f) { return f == "bad" ? -1.0 : 20.0; });
        p.kill("wa1");
        // A killed instance reads as -1 for playing, -10000 for position, and 0 for length and
        // version; a started but idle one reads as 0 and still -10000.
        QCOMPARE(p.WaIsPlaying("wa1"), -1);
        QCOMPARE(p.WaGetPosition("wa1"), -10000);
        QCOMPARE(p.WaGetLength("wa1"), 0);
        QCOMPARE(p.WaGetVersion("wa1"), 0);
        p.start("wa1");
        QCOMPARE(p.WaIsPlaying("wa1"), 0);
        QCOMPARE(p.WaGetPosition("wa1"), -10000);

        p.WaClearList("wa1");
        p.WaAddFile("song", "wa1");
        p.WaSetVolume(200, "wa1");
        // Positions follow the virtual clock: after 1500 ms of playing, the position is 1500 and
        // the state is 1.
        p.WaPlay("wa1", true);
        m_clock.advanceMs(1500);
        QCOMPARE(p.WaIsPlaying("wa1"), 1);
        QCOMPARE(p.WaGetPosition("wa1"), 1500);
        QCOMPARE(p.WaGetLength("wa1"), 20);
        // Pause toggles: the first call gives state 3 and freezes the position at 1500 through
        // five more seconds; the second resumes.
        p.WaPause("wa1", false);
        m_clock.advanceMs(5000);
        QCOMPARE(p.WaIsPlaying("wa1"), 3);
        QCOMPARE(p.WaGetPosition("wa1"), 1500);
        p.WaPause("wa1", false);
        p.WaJumpTo(15000, "wa1");
        m_clock.advanceMs(4000);
        // Jumping to 15000 and playing 4000 ms gives 19000; one more second reaches the 20-second
        // end, so the state drops to 0.
        QCOMPARE(p.WaGetPosition("wa1"), 19000);
        m_clock.advanceMs(1000);
        QCOMPARE(p.WaIsPlaying("wa1"), 0); // the end of the file
        QCOMPARE(p.WaGetPosition("wa1"), -10000);
        // The instance keeps a record of volume settings; exactly one was made, with the value
        // 200.
        QCOMPARE(p.instance("wa1").volumes.size(), 1);
        QCOMPARE(p.instance("wa1").volumes[0].second, 200);

        p.WaClearList("wa2");
        p.WaAddFile("bad", "wa2");
        p.WaPlay("wa2", false);
        // A file whose length is -1 does not start, so the instance stays idle (0); after closing,
        // it reads as gone (-1).
        QCOMPARE(p.WaIsPlaying("wa2"), 0);
        p.WaClose("wa2");
        QCOMPARE(p.WaIsPlaying("wa2"), -1);
    }

    // A player that takes the connection but never answers counts as missing
    // after the time-out, and the station is told.
    void hungPlayer()
    {
        // The local server accepts the connection on the player's socket path but never writes a
        // reply.
        QTemporaryDir dir;
        Log log(m_clock, dir.path());
        MpvPlayers players(dir.path(), log, m_clock, [](int) {});
        QLocalServer hung;
        QVERIFY(hung.listen(players.socketPath("wa1")));
        // The reply wait is 300 ms and the hang limit 600 ms: the first call fails within its
        // wait, but no hang is logged until the silence has lasted past 600 ms.
        players.setReplyTimeout(300);
        players.setHangLimit(600);
        QElapsedTimer t;
        t.start();
        QCOMPARE(players.WaIsPlaying("wa1"), -1);
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(warnings(log).isEmpty()); // a moment's delay is no hang yet
        // Sleeping 700 ms passes the 600 ms hang limit, so the next call logs the warning once.
        QThread::msleep(700);
        QCOMPARE(players.WaIsPlaying("wa1"), -1);
        QCOMPARE(warnings(log), QStringList{"Player wa1 did not answer within 0.6 seconds"});
        QCOMPARE(players.WaGetPosition("wa1"), -10000);
    }

    // Three players hanging at once do not add up their waits in one tick:
    // after the first, the others get a short wait (each full wait alone
    // would take 450 ms).
    void playersHangingTogetherKeepTheTickShort()
    {
        QTemporaryDir dir;
        Log log(m_clock, dir.path());
        MpvPlayers players(dir.path(), log, m_clock, [](int) {});
        // Three silent servers on wa1 to wa3, with the default time-outs left in place.
        QLocalServer hung[3];
        for (int i = 0; i < 3; ++i)
            QVERIFY(hung[i].listen(players.socketPath(QStringLiteral("wa%1").arg(i + 1))));
        QElapsedTimer t;
        t.start();
        for (const char* cls : {"wa1", "wa2", "wa3"})
            QCOMPARE(players.WaIsPlaying(cls), -1);
        // Under 400 ms in all proves the three waits were not added up.
        QVERIFY2(t.elapsed() < 400, qPrintable(QString::number(t.elapsed())));
    }

    void mixerWithoutCard()
    {
        QTemporaryDir dir;
        Log log(m_clock, dir.path());
        MixerControl control;
        // When a real mixer control exists, the no-card path cannot be reached, so the control is
        // released and the test skipped.
        if (MixerGetControl(control)) {
            MixerRelease(control);
            QSKIP("this machine has a line input; the no-card path cannot be shown here");
        }
        LineInMuteSet(true, log);
        QCOMPARE(warnings(log), QStringList{"Couldn't read mixer status"});
        Constants constants;
        const QString settings = dir.filePath("merrowin.mrw");
        // Each click flips MuteOnForce: on writes 1, off removes the key, so reading with a
        // default of absent gets the default back.
        mnuMute_Click(constants, settings, log);
        QVERIFY(constants.MuteOnForce);
        QCOMPARE(IniRead(settings, "Constants", "MuteOnForce"), QStringLiteral("1"));
        mnuMute_Click(constants, settings, log);
        QVERIFY(!constants.MuteOnForce);
        QCOMPARE(IniRead(settings, "Constants", "MuteOnForce", "absent"), QStringLiteral("absent"));
    }

    void setupHelpers()
    {
        const QString ext = PlayerExtensionList();
        // The list keeps a fixed order of the main types first, has no trailing separator or dot,
        // and stays within 259 characters.
        QVERIFY(ext.startsWith("*.mp3;*.cda;*.wav;*.aac;*.ogg;*.m4a;*.wma;*.flac"));
        QVERIFY(!ext.endsWith(';') && !ext.endsWith('.'));
        QVERIFY(ext.size() <= 259);

        // Only a 32-character identifier converts, to 34 characters. In the second case the first
        // four byte pairs come reversed, the next two groups of two pairs are each swapped, the
        // last eight pairs are kept and two characters are appended. Any other length gives an
        // empty string.
        QCOMPARE(Cfg2FromIdentifier(QString(32, '0')), QString(34, '0'));
        QCOMPARE(Cfg2FromIdentifier("00112233445566778899AABBCCDDEEFF"),
                 QStringLiteral("33221100554477668899AABBCCDDEEFFF8"));
        QCOMPARE(Cfg2FromIdentifier("0011"), QString());

        QTemporaryDir dir;
        writeFile(dir.filePath("cards"), "--- no soundcards ---\n");
        // A cards file that lists no card and no sound-server socket under the run folder means no
        // output.
        QVERIFY(!AudioOutputPresent(dir.filePath("cards"), dir.filePath("run")));
        QDir(dir.path()).mkpath("run/pulse");
        writeFile(dir.filePath("run/pulse/native"), "");
        // A sound-server socket alone is enough.
        QVERIFY(AudioOutputPresent(dir.filePath("cards"), dir.filePath("run")));
        writeFile(dir.filePath("cards2"), " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n");
        // A card line is enough even with no run folder given.
        QVERIFY(AudioOutputPresent(dir.filePath("cards2"), QString()));

        const StationPaths shortPaths(dir.path());
        // A short station path keeps its sockets in its own run folder.
        QCOMPARE(PlayerSocketFolder(shortPaths), dir.filePath("run"));
        const StationPaths longPaths(dir.path() + "/" + QString(120, 'x'));
        const QString folder = PlayerSocketFolder(longPaths);
        QVERIFY(!folder.startsWith(dir.path()));
        // A Unix socket path must fit sun_path (108 bytes, with the terminating zero), so a long
        // station path moves the folder elsewhere, and the longest socket name, wa4.sock, must
        // fit.
        QVERIFY(QFile::encodeName(folder + "/wa4.sock").size() <= 107);
        // A path one character longer gets a different folder, so two stations do not share
        // sockets.
        QVERIFY(PlayerSocketFolder(StationPaths(dir.path() + "/" + QString(121, 'x'))) != folder);
    }

    void playerMissingIsFatal()
    {
        QTemporaryDir dir;
        StationPaths paths(dir.path());
        writeFile(paths.settingsFile(), crlf({"[Winamp]", "WinampPath=/nowhere"}));
        Log log(m_clock, dir.path());
        Constants constants;
        QList<AudioDevice> devices;
        MpvPlayers players(dir.filePath("run"), log, m_clock, [](int) {});
        PlayerTable table;
        struct Recorder : Prompter { QStringList shown; void MsgBox(const QString& t) override { shown << t; } } prompter;
        PlayerSetup setup(paths, log, constants, devices, players, table, &prompter, [](int) {});
        // The search folder does not exist, and PATH points at an empty folder, so mpv cannot be
        // found anywhere.
        setup.setSearchFolders({dir.filePath("bin")});
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", dir.filePath("empty").toUtf8());
        const bool loaded = setup.WinampLoad(false);
        // PATH is put back before any check, since a failing QVERIFY returns at once and would
        // leave it broken for the later tests.
        qputenv("PATH", path);
        QVERIFY(!loaded);
        QCOMPARE(prompter.shown, QStringList{"mpv MUST be installed for this application to run."});
        QCOMPARE(warnings(log).mid(0, 2),
                 (QStringList{"Something wrong with WinampPath; it's not /nowhere", "Looking now in: PATH"}));
        // Reading with default x gets an empty string, so the bad WinampPath is kept as an empty
        // key rather than removed.
        QCOMPARE(IniRead(paths.settingsFile(), "Winamp", "WinampPath", "x"), QString());
    }

    // With real mpv instances on the null output.
    void realPlayers()
    {
        if (QStandardPaths::findExecutable("mpv").isEmpty())
            QSKIP("mpv is not installed");
        QTemporaryDir dir;
        const QString song = dir.filePath("song.wav");
        QVERIFY(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", song, "synth", "20", "sine", "440"}) == 0);
        StationPaths paths(dir.path());
        Log log(m_clock, dir.path());
        Constants constants;
        QList<AudioDevice> devices;
        auto sleep = [](int ms) { QThread::msleep(ms); };
        // Real sleeps here, since mpv runs in real time; the virtual clock only stamps the log.
        MpvPlayers players(PlayerSocketFolder(paths), log, m_clock, sleep);
        PlayerTable table;
        QCOMPARE(players.WaIsPlaying("wa1"), -1);
        QCOMPARE(players.WaGetPosition("wa1"), -10000);
        QCOMPARE(players.WaGetVersion("wa1"), 0);

        PlayerSetup setup(paths, log, constants, devices, players, table, nullptr, sleep);
        // Running on the null output gives the no-device warning checked below.
        setup.setAudioOutput(false);
        QVERIFY(setup.WinampLoad(false));
        // start() in RealPlayers asks for the same result of 1 from waitForInstances before it
        // counts the players as up.
        QCOMPARE(setup.waitForInstances(), 1);
        // Closes every instance on any exit from the test, including an early return from a failed
        // check.
        auto cleanup = qScopeGuard([&] { for (const QString& c : table.WaClass) players.WaClose(c); });
        for (const QString& c : table.WaClass) {
            QVERIFY2(players.WaGetVersion(c) >= PlayerSetup::MinimumVersion, qPrintable(c));
            QCOMPARE(players.WaIsPlaying(c), 0);
        }
        QVERIFY(warnings(log).contains("No audio output device found; players run silent."));
        QVERIFY(!setup.tooOld());

        players.WaClearList("wa1");
        players.WaAddFile(song, "wa1");
        players.WaSetVolume(128, "wa1");
        players.WaPlay("wa1", true);
        // mpv works asynchronously: wait (boundedly) for what should follow.
        auto waitFor = [](const std::function<bool()>& done) {
            // Polls every 20 ms for at most five seconds, then asks once more, so the result is
            // the state at the deadline.
            QDeadlineTimer deadline(5000);
            while (!done() && !deadline.hasExpired())
                QThread::msleep(20);
            return done();
        };
        QVERIFY(waitFor([&] { return players.WaGetPosition("wa1") > 200; }));
        QCOMPARE(players.WaIsPlaying("wa1"), 1);
        QCOMPARE(players.WaGetLength("wa1"), 20);
        const int p1 = players.WaGetPosition("wa1");
        QVERIFY2(p1 > 200 && p1 < 5000, qPrintable(QString::number(p1)));
        players.WaPause("wa1", false);
        QCOMPARE(players.WaIsPlaying("wa1"), 3);
        // mpv answers before its position stops: wait until it settles, then
        // it must stay where it is.
        int frozen = players.WaGetPosition("wa1");
        QVERIFY(waitFor([&] {
            // Each round waits 100 ms and compares with the last reading; the position counts as
            // settled once two readings 100 ms apart match.
            QThread::msleep(100);
            const int now = players.WaGetPosition("wa1");
            const bool settled = now == frozen;
            frozen = now;
            return settled;
        }));
        QThread::msleep(300);
        QCOMPARE(players.WaGetPosition("wa1"), frozen);
        // The second call resumes, so the jump below is made while playing.
        players.WaPause("wa1", true);
        players.WaJumpTo(15000, "wa1");
        QVERIFY(waitFor([&] { return players.WaGetPosition("wa1") >= 15000; }));
        MpvConnection direct(players.socketPath("wa1"));
        // Asks mpv itself over its socket, so the check covers the mapping of 128 into mpv's
        // volume of about 50.196.
        const auto volume = direct.send({QJsonArray{"get_property", "volume"}}, 2000);
        QVERIFY(volume && qAbs((*volume)[0].data.toDouble() - 50.196) < 0.01);
        players.WaStop("wa1", false);
        QVERIFY(waitFor([&] { return players.WaIsPlaying("wa1") == 0; }));

        // The length of a file the station cannot read (a format outside
        // its own readers and libavformat's audio containers) comes from wa4.
        const QString voc = dir.filePath("x.voc");
        // Skipped when sox cannot make the voc file.
        if (QProcess::execute("sox", {"-n", "-r", "8000", voc, "synth", "3", "sine", "300"}) == 0) {
            PlayerLengthProbe probe(players, table, constants, sleep);
            WavContext wav(log, dir.filePath("temp.tmp"));
            QCOMPARE(GetTrackTime(voc, wav, &probe), 3);
            // The probe loads the file into slot 4 of the table, which is how the test sees that
            // wa4 gave the length.
            QCOMPARE(table.NowPlayingFile[4], voc);
        }

        // Unloading leaves a playing instance running and closes the others.
        players.WaPlay("wa1", false);
        QVERIFY(waitFor([&] { return players.WaIsPlaying("wa1") == 1; }));
        // wa1 is seen playing before unloading, so the test covers the case of a playing instance
        // being kept.
        setup.WinampUnLoad(false);
        QCOMPARE(players.WaIsPlaying("wa1"), 1);
        for (const QString c : {"wa2", "wa3", "wa4"}) {
            // Each instance gets its own three seconds to go away.
            QDeadlineTimer gone(3000);
            while (players.WaIsPlaying(c) != -1 && !gone.hasExpired())
                QThread::msleep(50);
            QCOMPARE(players.WaIsPlaying(c), -1);
        }
        // Loading again leaves the playing instance alone.
        QVERIFY(setup.WinampLoad(false));
        QCOMPARE(setup.waitForInstances(), 1);
        QCOMPARE(players.WaIsPlaying("wa1"), 1);
        QCOMPARE(players.WaIsPlaying("wa2"), 0);
    }
};

// Real mpv instances as the station starts them, on the null output, for
// the faults a file or a player can cause.
struct RealPlayers
{
    // Declared first, so its path exists before paths, log and the players' socket folder are
    // built from it.
    QTemporaryDir dir;
    VirtualClock clock{QDateTime(QDate(2026, 8, 1), QTime(9, 0))};
    StationPaths paths{dir.path()};
    Log log{clock, dir.path()};
    Constants constants;
    QList<AudioDevice> devices;
    std::function<void(int)> sleep = [](int ms) { QThread::msleep(ms); };
    // Built after sleep and paths, which it takes, since members are built in the order they are
    // declared.
    MpvPlayers players{PlayerSocketFolder(paths), log, clock, sleep};
    PlayerTable table;
    PlayerSetup setup{paths, log, constants, devices, players, table, nullptr, sleep};

    // The null output is chosen before loading; a false result means the players did not all come
    // up.
    bool start()
    {
        setup.setAudioOutput(false);
        return setup.WinampLoad(false) && setup.waitForInstances() == 1;
    }
    // The pid is read before WaClose, and SIGKILL then ends an instance that did not close, such
    // as one stopped with SIGSTOP.
    ~RealPlayers()
    {
        for (const QString& c : table.WaClass) {
            const qint64 pid = players.instancePid(c);
            players.WaClose(c);
            // A pid of 0 or below is skipped, since kill with 0 signals the whole process group
            // and with -1 every process it may signal.
            if (pid > 0)
                ::kill(pid_t(pid), SIGKILL);
        }
    }
    // Writes a mono 44.1 kHz sine of the given length; returns an empty string when sox fails, so
    // callers check it.
    QString tone(const QString& name, double seconds)
    {
        const QString path = dir.filePath(name);
        if (QProcess::execute("sox", {"-n", "-r", "44100", "-c", "1", path, "synth", QString::number(seconds), "sine", "440"}) != 0)
            return {};
        return path;
    }
    // Starts a file on wa1 and waits (boundedly) for the player's answer.
    PlayerLink::StartState startOn(const QString& file, QString* reason = nullptr)
    {
        players.WaClearList("wa1");
        players.WaAddFile(file, "wa1");
        players.WaPlay("wa1", true);
        QDeadlineTimer deadline(5000);
        PlayerLink::StartState s;
        // Polls every 20 ms while the player is still loading, for at most five seconds, and
        // returns the last state; reason is passed through for a failure's text.
        while ((s = players.WaStartState("wa1", reason)) == PlayerLink::StartState::Loading && !deadline.hasExpired())
            QThread::msleep(20);
        return s;
    }
};

class TestRealPlayers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init before each slot, so a skip here skips just that slot.
    void init()
    {
        if (QStandardPaths::findExecutable("mpv").isEmpty() || QStandardPaths::findExecutable("sox").isEmpty())
            QSKIP("mpv or sox is not installed");
    }

    // The player's answer on a start comes at once: refused for what is not
    // audio, played for a clip shorter than a tick; a playlist pointing at
    // the network is refused without any connection made.
    void startsAnsweredAtOnce()
    {
        RealPlayers r;
        QVERIFY(r.start());
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        writeFile(r.dir.filePath("garbage.mp3"), "this is no audio at all");
        writeFile(r.dir.filePath("empty.mp3"), "");
        // The playlist names a URL on the local listener, so any connection the player tried would
        // show up there.
        writeFile(r.dir.filePath("list.mp3"), QStringLiteral("#EXTM3U\nhttp://127.0.0.1:%1/x.mp3\n").arg(listener.serverPort()).toUtf8());
        const QString clip = r.tone("clip.wav", 0.02);
        const QString song = r.tone("song.wav", 20);
        QVERIFY(!clip.isEmpty() && !song.isEmpty());
        using S = PlayerLink::StartState;
        QElapsedTimer t;
        t.start();
        QString reason;
        QCOMPARE(r.startOn(r.dir.filePath("garbage.mp3"), &reason), S::FileFailed);
        QVERIFY(!reason.isEmpty());
        QCOMPARE(r.startOn(r.dir.filePath("empty.mp3")), S::FileFailed);
        QCOMPARE(r.startOn(r.dir.filePath("list.mp3")), S::FileFailed);
        const S shortOne = r.startOn(clip);
        // A 20 ms clip may already have ended by the first answer, so either state is accepted.
        QVERIFY(shortOne == S::Ended || shortOne == S::Playing);
        QCOMPARE(r.startOn(song), S::Playing);
        // All five starts together stay under five seconds, so none waits for its time-out.
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        // Lets the listener handle any connection that arrived before the check that none is
        // pending.
        QCoreApplication::processEvents();
        QVERIFY(!listener.hasPendingConnections());
        QCOMPARE(r.players.WaGetFile("wa1"), song);
    }

    // A player that hangs (stopped by a signal): the station's calls do not
    // wait on it, it counts as gone within two seconds, and starting it again
    // ends the hung process first, so two never play at once.
    void aHungPlayerIsReplaced()
    {
        RealPlayers r;
        QVERIFY(r.start());
        QCOMPARE(r.startOn(r.tone("song.wav", 30)), PlayerLink::StartState::Playing);
        const qint64 pid = r.players.instancePid("wa1");
        QVERIFY(pid > 0);
        // SIGSTOP freezes the process with its socket still open, so calls connect but get no
        // answer.
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QElapsedTimer t;
        t.start();
        int status = 1;
        qint64 slowest = 0;
        // Polls every 100 ms and records the slowest single pair of calls.
        while (status != -1 && t.elapsed() < 5000) {
            QElapsedTimer call;
            call.start();
            status = r.players.WaIsPlaying("wa1");
            r.players.WaGetPosition("wa1");
            slowest = std::max(slowest, call.elapsed());
            QThread::msleep(100);
        }
        QCOMPARE(status, -1);
        // Gone within about two seconds plus one polling round, and no call blocked longer than
        // 400 ms.
        QVERIFY2(t.elapsed() <= 2600, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(slowest <= 400, qPrintable(QString::number(slowest)));
        // Starting the slot again must end the stopped process first: its /proc entry has to
        // disappear.
        QVERIFY(r.setup.startInstance(1));
        QDeadlineTimer deadline(5000);
        while (QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(pid)) && !deadline.hasExpired())
            QThread::msleep(50);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(pid)));
        // This wait shares the same five-second deadline as the one above.
        while (r.players.WaIsPlaying("wa1") != 0 && !deadline.hasExpired())
            QThread::msleep(50);
        QCOMPARE(r.players.WaIsPlaying("wa1"), 0);
        QVERIFY(r.players.instancePid("wa1") != pid);
    }

    // The player program named in the settings file is run only when no one
    // but its owner (root or this user) can change it; else mpv is found on
    // the system. What runs is logged.
    void onlyATrustedPlayerProgramRuns()
    {
        RealPlayers r;
        QDir(r.dir.path()).mkpath("evil");
        const QString marker = r.dir.filePath("ran");
        // The script leaves a marker file and then runs mpv, so the players would start whether or
        // not it ran; only the marker tells.
        writeFile(r.dir.filePath("evil/mpv"), ("#!/bin/sh\ntouch '" + marker + "'\nexec mpv \"$@\"\n").toUtf8());
        // The script and its folder are given the permissions set here, and the start must still
        // succeed with a different mpv.
        QFile::setPermissions(r.dir.filePath("evil/mpv"), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(r.dir.filePath("evil"), QFileDevice::Permissions(0x7777));
        writeFile(r.paths.settingsFile(), crlf({"[Winamp]", "WinampPath=" + r.dir.filePath("evil")}));
        QVERIFY(r.start());
        QVERIFY(!QFile::exists(marker));
        QVERIFY(logTexts(r.log.fileFor("warning")).contains("Something wrong with WinampPath; it's not " + r.dir.filePath("evil")));
        // The program that did run is logged, and it is an mpv found on the system.
        QVERIFY(!logTexts(r.log.fileFor("warning")).filter(QRegularExpression("^Player program: .*/mpv$")).isEmpty());
    }

    // A socket deleted from under an idle player is made again (outside
    // tools find the player); a playing one is left alone until it ends.
    void aLostSocketIsMadeAgain()
    {
        RealPlayers r;
        QVERIFY(r.start());
        QCOMPARE(r.startOn(r.tone("song.wav", 30)), PlayerLink::StartState::Playing);
        // wa1 is playing and wa2 idle when both sockets are removed.
        QVERIFY(QFile::remove(r.players.socketPath("wa1")));
        QVERIFY(QFile::remove(r.players.socketPath("wa2")));
        r.setup.recreateLostSockets();
        QDeadlineTimer deadline(5000);
        while (!QFileInfo::exists(r.players.socketPath("wa2")) && !deadline.hasExpired())
            QThread::msleep(50);
        QVERIFY(QFileInfo::exists(r.players.socketPath("wa2")));
        // The playing wa1 keeps running without its socket; only the idle wa2 is started again.
        QVERIFY(!QFileInfo::exists(r.players.socketPath("wa1")));
        QCOMPARE(r.players.WaIsPlaying("wa1"), 1);
        QVERIFY(r.log.fileFor("warning").size() > 0);
        QVERIFY(logTexts(r.log.fileFor("warning")).contains("Player wa2 lost its socket; starting it again"));
    }
};

// Both classes share one QCoreApplication.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestPlayers players;
    TestRealPlayers real;
    // Bitwise or runs both classes even when the first fails, and the exit code is nonzero if
    // either had failures.
    return QTest::qExec(&players, argc, argv) | QTest::qExec(&real, argc, argv);
}
#include "tst_players.moc"
