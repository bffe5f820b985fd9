// Rendering and speaking: each segment is rendered by its speaker into its
// own WAV file, one after the other; then the files are measured and merged
// (talkmerge.cpp) and, at the talk-over point, played over the end of the
// music.

#include "speech/speech.h"

#include "core/clock.h"
#include "core/fileerror.h"
#include "core/log.h"
#include "core/paths.h"
#include "media/wavtools.h"
#include "speech/talktext.h"

#include <QElapsedTimer>
#include <QFile>

// The sleep function passed in serves both the file-close waits in SpeakTextEndLine and the WAV
// tools, so the waits can be controlled from outside.
Speech::Speech(const StationPaths& paths, Log& log, const Constants& constants, SongLibrary& library,
               Programming& programming, const Clock& clock, const Language& language,
               std::function<void(int ms)> sleepMs)
    : m_paths(paths)
    , m_log(log)
    , m_constants(constants)
    , m_library(library)
    , m_programming(programming)
    , m_clock(clock)
    , m_language(language)
    , m_sleepMs(std::move(sleepMs))
    , m_fileOpen([this, &log](const QString& f) {
        // The segments and the test sound are the engines' files: only their
        // processes and ours can be writing them. Asking every process on
        // the host would cost a look through all their open files at each
        // segment's end. (MergeWav asks everyone about the merged talk,
        // which the players read.)
        QList<qint64> engines;
        for (const auto& e : Spkr)
            engines += e->processIds();
        const bool open = FileHeldOpenBy(f, engines);
        // Error 70 is recorded while the file is held open, and 0 once it is free.
        log.setLastFileError(open ? 70 : 0);
        return open;
    })
{
    clearSegments();
    // No rendering is under way yet, so the deadline is pushed far into the future.
    TimeOutSpkGen = never();
}

Speech::~Speech() = default;

QDateTime Speech::never() const
{
    // A deadline 1000 days ahead stands for one that is never reached.
    return m_clock.now().addDays(1000);
}

void Speech::clearSegments()
{
    // Index 0 is a placeholder because segments are numbered from 1: SegText and SegSpeaker each
    // keep one entry at slot 0.
    SegText = QStringList{QString()};
    SegSpeaker = QList<int>{0};
}

void Speech::recovered(const StationError& e, const QString& step)
{
    // The warning reads as the error number, then ", Recovered Error: ", the description and the
    // step, such as " in SpeakGen, Kill TalkFile(SpeakGNum)".
    m_log.LogWarning(QString::number(e.number()) + QStringLiteral(", Recovered Error: ") + e.description() + step);
}

void Speech::pollEngines()
{
    for (auto& e : Spkr)
        e->poll();
    pollMerge();
    applyPendingReload();
}

void Speech::SpeakNextSegment()
{
    SpeakGenerating = true;
    TimeOutSpkGen = never();
    // TalkFile holds a placeholder at index 0, so n is the last segment number: with three
    // segments TalkFile has four entries and n is 3.
    const int n = int(TalkFile.size()) - 1;
    if (SpeakGNum <= n) {
        // The deadline starts only when the last segment is handed out; earlier segments leave it
        // at never().
        if (SpeakGNum == n)
            TimeOutSpkGen = m_clock.now();
        SpeakGen(SegSpeaker.value(SpeakGNum), SegText.value(SpeakGNum));
        return;
    }
    // Merged and measured, on the worker where the station has one; the
    // talk is rendered once that is done (pollEngines).
    TimeOutSpkGen = m_clock.now();
    startMerge();
}

void Speech::SpeakGen(int k, const QString& text)
{
    SpeakGenerating = true;
    if (Spkr.empty())
        return;
    // An out-of-range speaker number is pulled to the nearest engine: with 4 engines, 7 becomes 3
    // and -1 becomes 0.
    k = std::clamp(k, 0, int(Spkr.size()) - 1);
    SpeechEngine& e = *Spkr[size_t(k)];
    // An engine still holding its last output is reset first; if it stays busy, the restart flag
    // is raised, but rendering is still attempted.
    if (e.outputBusy()) {
        m_log.LogWarning(QStringLiteral("Warning in SpeakGen: Speaker ") + QString::number(k)
                         + QStringLiteral(" not closed! Trying to close..."));
        e.reset();
        if (e.outputBusy()) {
            m_log.LogWarning(QStringLiteral("Warning in SpeakGen: Could not close, preparing to restart..."));
            SpeechRestartNeeded = true;
        }
    }
    // The file is chosen by SpeakGNum, not by k, so each segment writes its own file whichever
    // speaker renders it.
    const QString file = TalkFile.value(SpeakGNum);
    try {
        // A leftover file is removed so the engine writes a fresh one; a failed removal is only
        // logged.
        if (QFile::exists(file)) {
            QFile f(file);
            if (!f.remove())
                throw StationError::fromFile(f);
        }
    } catch (const StationError& err) {
        recovered(err, QStringLiteral(" in SpeakGen, Kill TalkFile(SpeakGNum)"));
    }
    e.setFileName(file);
    try {
        e.speak(text);
    } catch (const StationError& err) {
        recovered(err, QStringLiteral(" in SpeakGen, Spkr(Index).Speak (Txt)"));
    }
    // Mode 2 makes EndOfAudio mark the segment as ended instead of playing the test sound.
    SpeakEndMode = 2;
}

void Speech::EndOfAudio(int k)
{
    // Mode 1 is the test sound and mode 2 a talk segment; any other mode only records who spoke.
    if (SpeakEndMode == 1)
        SpeakTextEndTest();
    else if (SpeakEndMode == 2)
        SpeakSegEnded = true;
    LastSpokeSpeaker = k;
    // The speaker and voice recorded here supply the gain and voice that SpeakTextEndLine uses
    // when it measures the file.
    LastSpokeVoice = speakerVoice(k);
}

void Speech::SpeakTextEndLine()
{
    SpeakEndMode = 0;
    SpeakSegEnded = false;
    // An index outside 1..TalkFile.size()-1 returns at once, without moving on to the next
    // segment.
    if (SpeakGNum < 1 || SpeakGNum >= TalkFile.size())
        return;
    const QString file = TalkFile[SpeakGNum];
    const QDateTime t0 = m_clock.now();
    // Waits up to about two seconds of clock time, in 100 ms sleeps, for the file to be released
    // before measuring it.
    for (;;) {
        const double elapsed = t0.msecsTo(m_clock.now()) / 1000.0;
        if (!m_fileOpen(file)) {
            if (elapsed > 0)
                m_log.LogWarning(QStringLiteral("OK:  ") + QString::number(SpeakGNum) + QStringLiteral(" closed after: ")
                                 + QString::number(elapsed, 'f', 2) + QStringLiteral(" seconds."));
            WavContext wav(m_log, m_paths.file(QStringLiteral("temp.tmp")), LastSpokeVoice);
            wav.gain = SpkGain.value(LastSpokeSpeaker);
            wav.sleepMs = m_sleepMs;
            TalkTime[SpeakGNum] = WavTime(file, true, wav);
            break;
        }
        if (elapsed < 2) {
            m_sleepMs(100);
            continue;
        }
        m_log.LogWarning(QStringLiteral("Warning: ") + QString::number(SpeakGNum) + QStringLiteral(" still open after: ")
                         + QString::number(elapsed, 'f', 2) + QStringLiteral(" seconds."));
        // A file still open after two seconds gets time 0, its TalkFile entry is replaced by a
        // name that is no file, and a restart of the engines is requested.
        TalkTime[SpeakGNum] = 0;
        SpeechRestartNeeded = true;
        m_log.LogWarning(QStringLiteral("Warning in SpeakTextEndLine: Preparing to restart..."));
        TalkFile[SpeakGNum] = QStringLiteral("notafile.nix");
        break;
    }
    // Whether the file was measured or given up on, the next segment follows; after the last one
    // SpeakNextSegment starts the merge.
    ++SpeakGNum;
    SpeakNextSegment();
}

void Speech::SpeakNow()
{
    spokenText.clear();
    // Segment 0 is left out because its text had no speaker.
    QStringList parts = SegText.mid(1);
    const QString text = parts.join(QLatin1Char(' ')).trimmed();
    QElapsedTimer watch;
    watch.start();
    WavContext wav(m_log, m_paths.file(QStringLiteral("temp.tmp")));
    wav.sleepMs = m_sleepMs;
    const double d = WavTime(MergedTalkFile, false, wav);
    // Any step taking over 10 seconds is written to the timing log.
    if (watch.elapsed() > 10000)
        m_log.LogTiming(QStringLiteral("SpeakNow 1 : ") + QString::number(watch.elapsed() / 1000.0));
    if (d <= 0) {
        m_log.LogWarning(QStringLiteral("Empty file, could not play talkfile: ") + TalkExcerpt(text));
        TalkEndSpan = 0;
    } else {
        watch.restart();
        if (m_hooks.playFile)
            m_hooks.playFile(MergedTalkFile);
        if (watch.elapsed() > 10000)
            m_log.LogTiming(QStringLiteral("SpeakNow 2 : ") + QString::number(watch.elapsed() / 1000.0));
        spokenText = text + QStringLiteral("\r\n");
        if (m_hooks.showMessage)
            m_hooks.showMessage(spokenText);
        m_log.LogWrite(text, QStringLiteral("log"));
    }
    // The speaking state is entered even for an empty file; TalkEndSpan is then 0, so TalkEndTime
    // equals the start time.
    Speaking = true;
    SpeakingNow = 0;
    SpeakStartTime = m_clock.now();
    // TalkEndSpan is in seconds: 2.5 gives an end 2500 ms after the start.
    TalkEndTime = SpeakStartTime.addMSecs(qint64(TalkEndSpan * 1000));
}

void Speech::giveUpRendering()
{
    TimeOutSpkGen = never();
    SpeakGenerating = false;
    dropMerge(); // a merge still running is not waited for
    // Only busy engines are reset and logged; one still busy after its reset raises the restart
    // flag.
    for (size_t k = 0; k < Spkr.size(); ++k) {
        SpeechEngine& e = *Spkr[k];
        if (!e.outputBusy())
            continue;
        e.reset();
        m_log.LogWarning(QStringLiteral("Warning: Speaker ") + QString::number(k)
                         + QStringLiteral(" error due to timeout after generating in Auto mode"));
        if (e.outputBusy()) {
            m_log.LogWarning(QStringLiteral("Warning in Segment93: Could not close, preparing to restart..."));
            SpeechRestartNeeded = true;
        }
    }
    clearSegments();
}

void Speech::cancelTalk()
{
    // Engines are reset only while a rendering is under way; otherwise their output is left alone.
    if (SpeakGenerating)
        for (auto& e : Spkr)
            if (e->outputBusy())
                e->reset();
    SpeakGenerating = false;
    SpeakGenerated = false;
    dropMerge();
    // Only a pending segment end is cleared; a pending test sound (mode 1) still plays when its
    // audio ends.
    if (SpeakEndMode == 2)
        SpeakEndMode = 0;
    SpeakSegEnded = false;
    TimeOutSpkGen = never();
    clearSegments();
}

QString Speech::testFile() const
{
    return m_paths.file(QStringLiteral("mrwjtest.wav"));
}

void Speech::cmdTest_Click(int k, bool idle)
{
    // The test takes speakers from 1 up, and runs only when the station is idle and no talk is
    // being spoken, rendered or waiting.
    if (!idle || k < 1 || k >= int(Spkr.size()) || Speaking || SpeakGenerating || SpeakGenerated)
        return;
    SpeechEngine& e = *Spkr[size_t(k)];
    if (e.outputBusy())
        return;
    const QString file = testFile();
    if (QFile::exists(file)) {
        // A test file still held open means the click is ignored.
        if (m_fileOpen(file))
            return;
        QFile f(file);
        if (!f.remove())
            recovered(StationError::fromFile(f), QStringLiteral(" in cmdTest_Click, Kill SpkrFile"));
    }
    e.setFileName(file);
    try {
        e.speak(QStringLiteral("1 2 3"));
    } catch (const StationError& err) {
        recovered(err, QStringLiteral(" in cmdTest_Click, Spkr(Index).Speak"));
        // A failed speak leaves SpeakEndMode as it was, so no test sound is played.
        return;
    }
    SpeakEndMode = 1;
}

void Speech::SpeakTextEndTest()
{
    if (m_hooks.playTest)
        m_hooks.playTest(testFile());
    // With the mode cleared, a later end of audio only records the speaker.
    SpeakEndMode = 0;
}
