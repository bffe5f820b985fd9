// The espeak-ng speakers: the voice list, language ids, and real renderings
// (skipped where espeak-ng is missing).

#include "core/clock.h"
#include "core/constants.h"
#include "core/fileerror.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/songlibrary.h"
#include "media/wavtools.h"
#include "platform/espeakengine.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "speech/speech.h"
#include "testutil.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testutil;

namespace {

// The tests that need real renderings skip when no espeak-ng is found on PATH.
bool HaveEspeak()
{
    return !QStandardPaths::findExecutable("espeak-ng").isEmpty();
}

// A station folder with two espeak-ng speakers and the parts speech needs.
struct Station
{
    // The folder is declared first because every member below takes its path from it, and members
    // are built in the order they are declared.
    QTemporaryDir dir;
    SystemClock clock;
    StationPaths paths{dir.path()};
    Log log{clock, dir.path()};
    Constants constants;
    SongLibrary lib{paths, log, clock};
    Programming prog{paths, log, constants, lib, clock};
    Language language{dir.path()};
    // Speech is given a wait function that keeps Qt events running while it waits.
    Speech speech{paths, log, constants, lib, prog, clock, language, [](int ms) { QTest::qWait(ms); }};

    Station()
    {
        // The speakers are named by espeak-ng voice ids; de+f2 is the female form of de, in the
        // same form the voice list produces.
        writeFile(dir.filePath("speakers.mrw"),
                  crlf({"[en-us]", "Speed=175", "FirstName=Tom", "[de+f2]", "Speed=160", "FirstName=Anna"}));
        // The language ids map to the names that SpkLanguage is expected to hold: English and
        // German.
        writeFile(dir.filePath("LangCode.mrw"), crlf({"[English]", "409=English", "407=German"}));
        // The engine factory must be set before SpkrLoadEngines runs, and SpkrLoadIni must read
        // the speakers first.
        speech.setEngineFactory([] { return std::make_unique<EspeakEngine>(); });
        speech.SpkrLoadIni();
        speech.SpkrLoadEngines();
    }
    // Renders a talk as the playout does: end-of-line handling between events.
    bool render(const QString& talk, int timeoutMs = 20000)
    {
        // If the talk cannot be built, there is nothing to render.
        if (!speech.TalkBuild(talk))
            return false;
        QElapsedTimer t;
        t.start();
        // Events are pumped in 20 ms slices until the talk is generated or the time runs out. Each
        // ended segment is passed on through SpeakTextEndLine, which moves the talk on to its next
        // segment, as the playout does.
        while (!speech.SpeakGenerated && t.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (speech.SpeakSegEnded)
                speech.SpeakTextEndLine();
        }
        return speech.SpeakGenerated;
    }
};

int OpenFiles()
{
    // /proc/self/fd lists one entry for each open descriptor of this process, so the count shows
    // whether descriptors are left open.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// A folder put in front of PATH while it lives.
struct PathFront
{
    // The old PATH is saved when the object is built and put back by the destructor.
    QByteArray old = qgetenv("PATH");
    // The folder is placed first, so a fake espeak-ng in it is found before any installed one.
    explicit PathFront(const QString& folder) { qputenv("PATH", QFile::encodeName(folder) + ':' + old); }
    ~PathFront() { qputenv("PATH", old); }
};

// The child processes' complaints go nowhere while it lives.
struct QuietErrors
{
    // A duplicate of standard error is kept so the destructor can restore it.
    int saved = ::dup(2);
    QuietErrors()
    {
        // /dev/null is placed on descriptor 2 and the extra descriptor is closed at once, so the
        // guard leaves only the saved copy open.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietErrors()
    {
        ::dup2(saved, 2);
        ::close(saved);
    }
};

double Duration(const QString& file, Log& log)
{
    WavContext ctx(log, file + ".tmp");
    // Repair is off, so measuring the length only reads the file.
    ctx.repair = false;
    return WavTime(file, false, ctx);
}

} // namespace

class TestEspeak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void voiceList()
    {
        const QByteArray listing =
            "Pty Language       Age/Gender VoiceName          File                 Other Languages\n"
            " 5  af              --/M      Afrikaans          gmw/af\n"
            " 2  en-gb           --/M      English_(Great_Britain) gmw/en               (en 2)\n"
            " 5  cmn             --/M      Chinese_(Mandarin,_latin_as_English) sit/cmn              (zh-cmn 5)(zh 5)\n"
            " 5  xx              --/F      Someone            gmw/xx\n"
            " 7  de              --/M      german-mbrola-1    mb/mb-de1\n"
            "garbage\n";
        // The header and the garbage line give no voices. Each male voice yields a plain mode and
        // a "+f2" female mode; xx is already female and yields one mode. The mbrola voice de is
        // dropped unless the flag is true, which adds de and its female form for 9 in all.
        const QList<VoiceMode> v = ParseEspeakVoices(listing, false);
        QStringList names;
        for (const VoiceMode& m : v)
            names << m.name;
        QCOMPARE(names, (QStringList{"af", "af+f2", "en-gb", "en-gb+f2", "cmn", "cmn+f2", "xx"}));
        // gender is 2 for a male mode and 1 for a female mode or a female voice.
        QCOMPARE(v[2].gender, 2);
        QCOMPARE(v[3].gender, 1);
        QCOMPARE(v[6].gender, 1);
        QCOMPARE(v[2].languageId, 0x809);
        QCOMPARE(v[4].languageId, 0x804);
        QCOMPARE(ParseEspeakVoices(listing, true).size(), 9); // with mbrola, its voices too
    }

    void languageIds_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("id");
        QTest::newRow("en-us") << "en-us" << 0x409;
        QTest::newRow("en-gb") << "en-gb" << 0x809;
        // A longer code falls back to its shorter known form. Codes match without regard to case.
        // An unknown code gives 0.
        QTest::newRow("shorter form") << "en-gb-scotland" << 0x809;
        QTest::newRow("variant") << "en-029" << 0x2409;
        QTest::newRow("nl") << "nl" << 0x413;
        QTest::newRow("nb") << "nb" << 0x414;
        QTest::newRow("case") << "FR-FR" << 0x40C;
        QTest::newRow("unknown") << "qq" << 0;
    }

    void languageIds()
    {
        QFETCH(QString, code);
        QFETCH(int, id);
        QCOMPARE(EspeakLanguageId(code), id);
    }

    void aMissingProgramEndsTheSegmentAtOnce()
    {
        QTemporaryDir dir;
        EspeakEngine e(dir.filePath("no-such-espeak"));
        int ends = 0;
        e.onEndOfAudio = [&] { ++ends; };
        e.setFileName(dir.filePath("x.wav"));
        // A missing program makes speak throw StationError. The end of the segment is still
        // reported, but later, from the event loop, so that the caller is not re-entered.
        QVERIFY_THROWS_EXCEPTION(StationError, e.speak("hello"));
        QCOMPARE(ends, 0); // never from inside speak()
        QTRY_COMPARE(ends, 1);
        QVERIFY(!e.outputBusy());
    }

    // An espeak-ng on PATH that cannot run: every attempt ends its segment
    // and leaves nothing open (a thousand failures used to use up the
    // process's files).
    void failingStartsLeaveNothingOpen_data()
    {
        // Three ways a fake espeak-ng can fail to run: an interpreter that does not exist, a file
        // that is not a valid program, and a script that exits with an error at once.
        QTest::addColumn<QByteArray>("program");
        QTest::newRow("broken interpreter line") << QByteArray("#!/no/such/interpreter\n");
        QTest::newRow("not a program") << QByteArray("\x7f" "ELF garbage");
        QTest::newRow("fails at once") << QByteArray("#!/bin/sh\nexit 1\n");
    }

    void failingStartsLeaveNothingOpen()
    {
        QFETCH(QByteArray, program);
        QTemporaryDir dir;
        writeFile(dir.filePath("espeak-ng"), program);
        // Owner-execute permission lets the PATH lookup find and start the fake.
        QFile::setPermissions(dir.filePath("espeak-ng"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const PathFront path(dir.path());
        // Standard error is silenced for the rest of the test, so the fake's complaints do not
        // fill the output.
        const QuietErrors quiet;
        EspeakEngine e;
        int ends = 0;
        e.onEndOfAudio = [&] { ++ends; };
        e.setFileName(dir.filePath("x.wav"));
        // Each attempt either throws or fails later. Either way, it waits up to ten seconds for
        // exactly one more end to be reported and for the output to be free again.
        auto attempt = [&] {
            const int before = ends;
            try {
                e.speak("hello");
            } catch (const StationError&) {
            }
            QElapsedTimer t;
            t.start();
            while ((ends == before || e.outputBusy()) && t.elapsed() < 10000)
                QTest::qWait(1);
            QCOMPARE(ends, before + 1);
            QVERIFY(!e.outputBusy());
        };
        attempt(); // Qt opens what it keeps for good on its first process
        // The baseline is taken after the first attempt, so only leaks from later attempts are
        // counted.
        const int open = OpenFiles();
        for (int i = 0; i < 200; ++i) {
            attempt();
            // The loop stops at the first failure, so one fault does not produce 200 reports.
            if (QTest::currentTestFailed())
                return;
        }
        // The same count after 200 failures shows that each attempt closed everything it opened,
        // and no output file was left behind.
        QCOMPARE(OpenFiles(), open);
        QVERIFY(!QFile::exists(dir.filePath("x.wav")));
    }

    // The text reaches espeak-ng whole through its standard input, beyond
    // what one command-line argument can carry, and never as an option.
    void longTextsGoThroughStandardInput()
    {
        QTemporaryDir dir;
        // The fake writes each argument on its own line to args and copies its standard input to
        // text.
        writeFile(dir.filePath("espeak-ng"),
                  QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\ncat > '%2'\n")
                      .arg(dir.filePath("args"), dir.filePath("text"))
                      .toUtf8());
        QFile::setPermissions(dir.filePath("espeak-ng"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EspeakEngine e(dir.filePath("espeak-ng"));
        bool ended = false;
        e.onEndOfAudio = [&] { ended = true; };
        e.setFileName(dir.filePath("t.wav"));
        e.setPitch(0);
        // The text begins like a -w option, contains non-ASCII letters, and is over 300,000
        // characters long. It is compared whole after the UTF-8 round trip.
        const QString text = "-w /tmp/elsewhere.wav Gr\u00fc\u00dfe " + QString("la ").repeated(100000);
        e.speak(text);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        QCOMPARE(QString::fromUtf8(readFile(dir.filePath("text"))), text);
        // Only the output file is passed after -w. Speed 175 is used without any speed being set;
        // pitch 0 is the value set above.
        QCOMPARE(QString::fromUtf8(readFile(dir.filePath("args"))).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"-s", "175", "-p", "0", "-w", dir.filePath("t.wav"), "-b", "1", "--stdin"}));
    }

    void twoVoicesRenderAndMerge()
    {
        if (!HaveEspeak())
            QSKIP("espeak-ng is not installed");
        Station s;
        // The lists start at index 1, so mid(1) skips slot 0. Speaker 2, de+f2, is female: gender
        // 1.
        QCOMPARE(s.speech.SpkLanguage.mid(1), (QStringList{"English", "German"}));
        QCOMPARE(s.speech.speakerGender(2), 1);
        QVERIFY(s.render("[s:English]Good evening, it is nine o'clock. [s:German]Guten Abend, hier ist Radio Merrowin."));
        // Each tagged part of the talk becomes its own segment with its own speaker.
        QCOMPARE(s.speech.SegSpeaker.mid(1), (QList<int>{1, 2}));
        const double t1 = s.speech.TalkTime[1];
        const double t2 = s.speech.TalkTime[2];
        QVERIFY2(t1 > 1 && t2 > 1, qPrintable(QString("%1 %2").arg(t1).arg(t2)));
        const QString merged = s.speech.MergedTalkFile;
        QCOMPARE(merged, s.paths.file("mrwjm.wav"));
        const QByteArray head = readFile(merged).left(44);
        // Bytes 24 to 27 of the standard 44-byte WAV header hold the sample rate; the merged file
        // is at 44100.
        QCOMPARE(qFromLittleEndian<quint32>(head.constData() + 24), 44100u);
        // The merged file lasts as long as the two segments together, within 50 ms.
        QVERIFY(qAbs(Duration(merged, s.log) - (t1 + t2)) < 0.05);
        QVERIFY(s.log.fileFor("warning").isEmpty() || !readFile(s.log.fileFor("warning")).contains("Recovered Error"));
    }

    void talkTextIsNeverAnOption()
    {
        if (!HaveEspeak())
            QSKIP("espeak-ng is not installed");
        QTemporaryDir dir;
        EspeakEngine e;
        bool ended = false;
        e.onEndOfAudio = [&] { ended = true; };
        const QString file = dir.filePath("t.wav");
        e.setFileName(file);
        // Option-like words, quotes and a shell separator must be spoken as text. The file lasting
        // more than a second shows they were.
        e.speak("--version \"quoted\" -w /tmp/elsewhere.wav; echo hi");
        QVERIFY(e.outputBusy());
        QTRY_VERIFY_WITH_TIMEOUT(ended, 10000);
        SystemClock clock;
        Log log(clock, dir.path());
        QVERIFY(Duration(file, log) > 1); // the text was spoken into the file
    }

    void resetEndsARendering()
    {
        if (!HaveEspeak())
            QSKIP("espeak-ng is not installed");
        QTemporaryDir dir;
        EspeakEngine e;
        bool ended = false;
        e.onEndOfAudio = [&] { ended = true; };
        e.setFileName(dir.filePath("long.wav"));
        e.speak(QString("A very long announcement that goes on and on. ").repeated(40));
        QVERIFY(e.outputBusy());
        // Reset frees the output at once. The wait then shows that no end is reported afterwards.
        e.reset();
        QVERIFY(!e.outputBusy());
        QTest::qWait(100);
        QVERIFY(!ended); // a reset instance reports no end
    }

    // The speaker test leaves its file alone while a process of ours holds
    // it: the station itself, or another speaker's rendering still writing
    // it (an espeak-ng that keeps its file open and never ends).
    void theSpeakerTestWaitsForItsFile()
    {
        QTemporaryDir bin;
        // Asked for --voices, the fake prints two voices. Otherwise it finds the file named after
        // -w, opens it for appending on descriptor 3, and sleeps 30 s while holding it.
        writeFile(bin.filePath("espeak-ng"),
                  "#!/bin/sh\n"
                  "if [ \"$1\" = --voices ]; then\n"
                  "  echo 'Pty Language       Age/Gender VoiceName          File                 Other Languages'\n"
                  "  echo ' 2  en-us           --/M      English_(America)  gmw/en-US'\n"
                  "  echo ' 5  de              --/M      German             gmw/de'\n"
                  "  exit 0\n"
                  "fi\n"
                  "out=\n"
                  "while [ $# -gt 0 ]; do [ \"$1\" = -w ] && out=$2; shift; done\n"
                  "exec 3>>\"$out\"\n"
                  "exec sleep 30\n");
        QFile::setPermissions(bin.filePath("espeak-ng"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const PathFront path(bin.path());
        Station s;
        const QString file = s.speech.testFile();
        writeFile(file, "held");
        {
            // While this handle holds the file, a test click changes nothing: end mode stays 0 and
            // the content stays "held".
            QFile mine(file);
            QVERIFY(mine.open(QIODevice::ReadOnly));
            s.speech.cmdTest_Click(1, true);
            QCOMPARE(s.speech.SpeakEndMode, 0);
            QCOMPARE(readFile(file), QByteArray("held"));
        }
        // Once the file is free, speaker 2 starts rendering (end mode 1), and the fake then holds
        // the file open.
        s.speech.cmdTest_Click(2, true);
        QCOMPARE(s.speech.SpeakEndMode, 1);
        QTRY_VERIFY(FileHeldOpen(file));
        // The inode is recorded so the next click can be shown to neither replace nor remove the
        // file.
        struct stat rendered {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &rendered), 0);
        // End mode is set back to 0 so that whatever the next click does can be seen.
        s.speech.SpeakEndMode = 0;
        s.speech.cmdTest_Click(1, true);
        QCOMPARE(s.speech.SpeakEndMode, 0);
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
        QCOMPARE(after.st_ino, rendered.st_ino); // neither removed nor rendered again
    }

    // A rendering that hangs and leaves a process holding its file: the
    // reset ends the rendering, yet the output stays busy (the station then
    // restarts), until the file is free again.
    void aFileHeldOpenKeepsTheOutputBusy()
    {
        QTemporaryDir dir;
        const QString pids = dir.filePath("pids");
        // The fake hangs for 60 s and writes its process ids to pids. modeCount is 4.
        EspeakEngine e(writeHangingEspeak(dir.path(), pids, 60));
        QCOMPARE(e.modeCount(), 4); // two voices and their female forms
        bool ended = false;
        e.onEndOfAudio = [&] { ended = true; };
        const QString file = dir.filePath("t.wav");
        e.setFileName(file);
        e.speak("hello");
        QTRY_VERIFY(FileHeldOpen(file));
        // Removing the file's name does not free it: the hanging process still holds it open.
        QVERIFY(QFile::remove(file)); // a new talk clears the old files first
        // Reset ends the rendering, but the output stays busy while the file is held, and any new
        // speak throws.
        e.reset();
        QVERIFY(e.outputBusy());
        QVERIFY_THROWS_EXCEPTION(StationError, e.speak("again"));
        // Once the listed processes are killed, the output becomes free, and no end is ever
        // reported for the reset rendering.
        killListed(pids);
        QTRY_VERIFY(!e.outputBusy());
        QVERIFY(!ended);
        e.speak("again"); // free again: a new rendering starts
        QVERIFY(e.outputBusy());
        // Reset and kill again so that no fake process outlives the test.
        e.reset();
        killListed(pids);
    }
};

QTEST_GUILESS_MAIN(TestEspeak)
#include "tst_espeak.moc"
