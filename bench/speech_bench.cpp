// Time from TalkBuild to SpeakGenerated for a three-segment announcement with
// real espeak-ng (render, convert, level, merge), beside running espeak-ng
// alone on the same three texts one after the other.
//
// The bench takes each segment's end as soon as espeak-ng's exit reaches the
// event loop, sleeping in between (a busy loop here would take a core from
// espeak-ng). The station starts the next segment on its next playout tick
// instead, up to one tick interval (100 ms when nothing fades) later per
// segment, which this figure leaves out.
//
//   speech_bench [RUNS]

#include "core/clock.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/songlibrary.h"
#include "platform/espeakengine.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "speech/speech.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <numeric>
#include <cstdio>

namespace {

void Write(const QString& path, const QStringList& lines)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write((lines.join("\r\n") + "\r\n").toUtf8());
}

double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    Write(dir.filePath("speakers.mrw"), {"[en-us]", "FirstName=Tom", "[de+f2]", "FirstName=Anna", "[nl]", "FirstName=Daan"});
    Write(dir.filePath("LangCode.mrw"), {"[English]", "409=English", "407=German", "413=Dutch"});
    Write(dir.filePath("English.mwl"), {"[HourParts]", "0=(h) (m)", "15=quarter past (h)", "16=(m) past (h)"});
    SystemClock clock;
    StationPaths paths(dir.path());
    Log log(clock, dir.path());
    Constants constants;
    SongLibrary lib(paths, log, clock);
    Programming prog(paths, log, constants, lib, clock);
    Language language(dir.path());
    Speech speech(paths, log, constants, lib, prog, clock, language, [](int ms) { QThread::msleep(ms); });
    speech.setEngineFactory([] { return std::make_unique<EspeakEngine>(); });
    speech.SpkrLoadIni();
    speech.SpkrLoadEngines();
    lib.histList().insert(0, {"Mira Holt - Paper Moon", 0, {}});
    const QString talk = "[s:English]It is <timeEnglish>. That was <a:-1> with <s:-1>. "
                         "[s:German]Und jetzt kommt ein schönes Lied für alle Hörer. "
                         "[s:Dutch]Veel plezier met de muziek van vanavond!";
    QList<double> pipeline;
    for (int i = 0; i < runs; ++i) {
        speech.SpeakGenerated = false;
        QElapsedTimer t;
        t.start();
        QTimer limit; // wakes the wait below if espeak-ng never ends
        limit.setSingleShot(true);
        limit.start(30000);
        speech.TalkBuild(talk);
        while (!speech.SpeakGenerated && limit.isActive()) {
            // Sleeps until an event comes (a segment's espeak-ng ending).
            // Not the overload with a time limit: that one drops
            // WaitForMoreEvents and spins.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (speech.SpeakSegEnded)
                speech.SpeakTextEndLine();
        }
        pipeline << t.nsecsElapsed() / 1e6;
    }
    // espeak-ng alone: the three segment texts, one process after the other.
    QList<double> plain;
    const QStringList voices{"en-us", "de+f2", "nl"};
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        for (int s = 1; s <= speech.segmentCount(); ++s) {
            QProcess p;
            p.start("espeak-ng", {"-v", voices.value(speech.SegSpeaker[s] - 1), "-w", dir.filePath("plain.wav"), "--",
                                  speech.SegText[s]});
            p.waitForFinished();
        }
        plain << t.nsecsElapsed() / 1e6;
    }
    std::printf("three-segment talk (%d segments, %.2f s of speech), %d runs\n", speech.segmentCount(),
                speech.TalkTime.mid(1).isEmpty() ? 0.0
                                                  : std::accumulate(speech.TalkTime.begin() + 1, speech.TalkTime.end(), 0.0),
                runs);
    std::printf("  TalkBuild to SpeakGenerated: median %.0f ms (min %.0f, max %.0f)\n", Median(pipeline),
                *std::min_element(pipeline.begin(), pipeline.end()), *std::max_element(pipeline.begin(), pipeline.end()));
    std::printf("  espeak-ng alone, same texts: median %.0f ms\n", Median(plain));
    std::printf("  ratio: %.2f\n", Median(pipeline) / Median(plain));
    std::printf("  (each segment taken up as soon as espeak-ng ends; in the station it starts on the next\n"
                "   playout tick, up to 100 ms later per segment, not counted here)\n");
    return 0;
}
