// The rendered segments of a talk merged into one file and measured for its
// loudness. The file work and the analysis grow with the talk's length, so
// the station has them done on a worker thread while the playout goes on
// ticking; the talk counts as rendering until they are done.

#include "speech/speech.h"

#include "core/constants.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/fields.h"
#include "library/measuredfields.h"
#include "library/songlibrary.h"
#include "media/loudness.h"
#include "media/wavtools.h"

#include <QFile>

#include <atomic>
#include <utility>

// What the worker is given, and what it hands back. The worker touches
// nothing else: its lines for the log are kept and written by the tick.
struct Speech::MergeJob
{
    QStringList files;
    QString mergeFile, tempFile;
    double target = 0; // TargetLoudness; 0: not matched
    std::function<void(int)> sleepMs;

    QString merged;
    QList<double> times;
    double gainDb = 0;
    QStringList warnings;
    std::atomic<bool> done{false};
    std::atomic<bool> cancelled{false}; // the talk was dropped: stop early

    void run(const Clock& clock)
    {
        // A log of its own that writes nothing: its warnings go to the
        // station's log from the tick that takes the result.
        Log log(clock, QString());
        log.setEnabled(false);
        log.setMirror([this](const QString& level, const QString& text) {
            if (level == QLatin1String("warning"))
                warnings << text;
        });
        WavContext wav(log, tempFile);
        wav.sleepMs = sleepMs;
        wav.cancelled = [this] { return cancelled.load(std::memory_order_acquire); };
        merged = MergeWav(files, times, mergeFile, wav);
        // The talk is heard at the same loudness as the music.
        if (target != 0 && !cancelled.load(std::memory_order_acquire) && QFile::exists(merged)) {
            const AudioAnalysis a = AnalyzeAudio(merged);
            if (a.ok())
                gainDb = LoudnessGainDb(a.loudness, a.truePeak, target);
        }
        done.store(true, std::memory_order_release);
    }
};

void Speech::startMerge()
{
    LastSpokeSpeaker = 0;
    LastSpokeVoice.clear();
    auto job = std::make_shared<MergeJob>();
    job->files = TalkFile.mid(1);
    job->mergeFile = m_paths.file(QStringLiteral("mrwjm.wav"));
    job->tempFile = m_paths.file(QStringLiteral("temp.tmp"));
    job->target = m_constants.TargetLoudness;
    job->sleepMs = m_sleepMs;
    dropMerge();
    m_merge = job;
    const Clock& clock = m_clock;
    if (m_background)
        m_background([job, &clock] { job->run(clock); });
    else
        job->run(clock);
    if (job->done.load(std::memory_order_acquire))
        finishMerge();
}

void Speech::finishMerge()
{
    const std::shared_ptr<MergeJob> job = std::exchange(m_merge, nullptr);
    for (const QString& text : std::as_const(job->warnings))
        m_log.LogWarning(text);
    MergedTalkFile = job->merged;
    TalkGainDb = job->gainDb;
    const int n = segmentCount();
    double total = 0;
    for (int i = 1; i <= n && i < TalkTime.size(); ++i) {
        TalkTime[i] = job->times.value(i - 1);
        if (TalkTime[i] > 0)
            total += TalkTime[i];
    }
    // The next item starts this long before the talk ends: its own talk-over
    // start when it has one, else the overlap. The next item is the lowest
    // line above the talk lines at the bottom of the Cue List.
    const ItemList& cue = m_library.cueList();
    double over = m_constants.OverlapTime;
    int next = cue.count() - 1;
    while (next >= 0 && cue.number(next) == 0 && SameText(cue.cueInfo(1, next), m_constants.Talk))
        --next;
    if (next >= 0 && cue.number(next) > 0) {
        bool numeric = false;
        const double v = m_library.Entries(Field::TalkoverStart, cue.number(next)).trimmed().toDouble(&numeric);
        if (numeric)
            over = v;
    }
    over = std::clamp(over, 0.0, total);
    TalkEndSpan = total - over;
    TimeOutSpkGen = never();
    SpeakGenerated = true;
    SpeakGenerating = false;
}

void Speech::dropMerge()
{
    if (m_merge)
        m_merge->cancelled.store(true, std::memory_order_release);
    m_merge.reset();
}

void Speech::pollMerge()
{
    // A talk given up meanwhile (its end, a mode switch, the watchdog) takes
    // no result.
    if (m_merge && !SpeakGenerating)
        dropMerge();
    else if (m_merge && m_merge->done.load(std::memory_order_acquire))
        finishMerge();
}
