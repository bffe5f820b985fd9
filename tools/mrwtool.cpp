// mrwtool: the station's media tools on the command line, for operators and
// scripts.
//
//   mrwtool duration FILE...   seconds TAB path (-1 when unknown)
//   mrwtool tags FILE...       path TAB v1|v2 TAB title artist album year comment genre track
//   mrwtool wav FILE...        the WAV check, changing nothing: seconds TAB path
//   mrwtool wav --repair FILE...  the same, writing the repairs into the files
//   mrwtool aircheck CAPTURE.wav [--as-run LOG] [--start TIME] [--json]
//                              what went on air, measured from a recording
//   mrwtool analyze FILE...    loudness, range, true peak, cue-in, segue TAB path

#include "core/clock.h"
#include "core/log.h"
#include "media/aircapture.h"
#include "media/airreport.h"
#include "media/asrunlog.h"
#include "media/bytesource.h"
#include "media/id3.h"
#include "media/loudness.h"
#include "media/tracktime.h"
#include "media/wavtools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// Printed to stdout with exit 0 for --help or -h, and to stderr with exit 2 when there are no
// arguments; the usage errors below also append it after their own message.
const char Usage[] =
    "Usage: mrwtool COMMAND FILE...\n"
    "Media tools of The Merrowin Radio Vize.\n\n"
    "Commands:\n"
    "  duration FILE...  length in whole seconds, TAB, the path (-1 when unknown)\n"
    "  tags FILE...      the ID3 version 1 and 2 fields: path, TAB, v1 or v2, then\n"
    "                    title, artist, album, year, comment, genre, track, TAB-separated\n"
    "  wav FILE...       check a WAV file without changing it: seconds, TAB, the path;\n"
    "                    what a repair would do is printed as warnings\n"
    "  wav --repair FILE...\n"
    "                    the same, and write those repairs into the files\n"
    "  aircheck CAPTURE.wav [--as-run LOG] [--start \"yyyy-MM-dd hh:mm:ss.zzz\"] [--json]\n"
    "                    measure a recording of the station's output: each item's\n"
    "                    start, loudness (LUFS), overlap with the one before and\n"
    "                    fade-out, silences below -50 dBFS over 0.5 s, and talk over\n"
    "                    music; the as-run log names the items, --start is the\n"
    "                    recording's wall time; --json prints a JSON document\n"
    "  analyze FILE...   measure each file: integrated loudness (LUFS), loudness range\n"
    "                    (LU), true peak (dBTP), cue-in and segue (seconds), TAB-separated,\n"
    "                    TAB, the path; or \"error: WHY\", TAB, the path\n"
    "  --help            this text\n\n"
    "Exit status: 0 when every file was read, 1 when a file is missing (or, for\n"
    "analyze, could not be measured), 2 on bad usage.\n";

// qPrintable's temporary lives until the end of the full expression, so fputs still reads valid
// bytes; each call writes exactly one line.
void Out(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
}

// The seven fields always come in the same order, and empty ones still add their TAB, so columns
// stay aligned: a tag with only the title "X" gives "X" followed by six TABs.
QString Row(const TagInfo& t)
{
    return QStringList{t.Title, t.Artist, t.Album, t.Year, t.Comment, t.Genre, t.Track}.join(QLatin1Char('\t'));
}

// mrwtool aircheck: the measures of a capture, as a table or JSON.
int Aircheck(const QStringList& args)
{
    QString capture, asRun, start;
    bool json = false;
    // Options and the capture path may come in any order; a repeated --as-run or --start
    // overwrites the earlier value, and a second plain argument is an error.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--json")) {
            json = true;
        } else if ((a == QLatin1String("--as-run") || a == QLatin1String("--start")) && i + 1 < args.size()) {
            (a == QLatin1String("--as-run") ? asRun : start) = args[++i];
        } else if (!a.startsWith(QLatin1String("--")) && capture.isEmpty()) {
            capture = a;
        } else {
            std::fprintf(stderr, "mrwtool: aircheck: unexpected argument %s\n%s", qPrintable(a), Usage);
            return 2;
        }
    }
    // With no --start, wall stays an invalid QDateTime and is passed to analyse as it is. The
    // format with milliseconds is tried first, then the same format without them.
    QDateTime wall;
    if (!start.isEmpty()) {
        wall = QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (!wall.isValid())
            wall = QDateTime::fromString(start, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (!wall.isValid()) {
            std::fprintf(stderr, "mrwtool: aircheck: --start is no \"yyyy-MM-dd hh:mm:ss.zzz\": %s\n",
                         qPrintable(start));
            return 2;
        }
    }
    // Checked only after parsing, so "aircheck --json" alone ends here with exit 2.
    if (capture.isEmpty()) {
        std::fprintf(stderr, "mrwtool: aircheck: no capture file\n%s", Usage);
        return 2;
    }
    // Missing files exit 1 rather than 2, in line with the exit-status rule; an empty asRun (no
    // --as-run given) is skipped.
    for (const QString& file : {capture, asRun})
        if (!file.isEmpty() && !QFileInfo(file).isFile()) {
            std::fprintf(stderr, "mrwtool: no such file: %s\n", qPrintable(file));
            return 1;
        }
    FileSource source(capture);
    PcmCapture pcm;
    QString error;
    // ReadWavCapture runs only when the file opened. The message then shows the file's own error
    // when it did not open, and the parser's error otherwise.
    if (!source.ok() || !ReadWavCapture(source, pcm, error)) {
        std::fprintf(stderr, "mrwtool: aircheck: cannot read %s: %s\n", qPrintable(capture),
                     qPrintable(source.ok() ? error : source.file().errorString()));
        return 1;
    }
    QList<AsRunEntry> log;
    if (!asRun.isEmpty()) {
        QFile f(asRun);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "mrwtool: aircheck: cannot read %s\n", qPrintable(asRun));
            return 1;
        }
        // The whole log is read in one go; without --as-run, log stays empty.
        log = ParseAsRunLog(f.readAll());
    }
    AirCapture analysis(pcm);
    const AirReport report = analysis.analyse(log, wall);
    if (json)
        std::fputs(AirReportJson(report, capture).constData(), stdout);
    else
        std::fputs(qPrintable(AirReportText(report, capture)), stdout);
    // Exit 0 once the report is printed, whatever the report contains.
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // QCoreApplication is built first because arguments() needs it; mid(1) drops the program name.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h")) {
        std::fputs(Usage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    const QString command = args[0];
    // aircheck is dispatched before the command check below because it parses its own options.
    if (command == QLatin1String("aircheck"))
        return Aircheck(args.mid(1));
    // Only what the operator names here is ever repaired.
    const bool repair = command == QLatin1String("wav") && args.value(1) == QLatin1String("--repair");
    const QStringList files = args.mid(repair ? 2 : 1);
    // "wav --repair" with no files also lands here, because files is then empty.
    if ((command != QLatin1String("duration") && command != QLatin1String("tags")
         && command != QLatin1String("wav") && command != QLatin1String("analyze"))
        || files.isEmpty()) {
        std::fprintf(stderr, "mrwtool: unknown command or no file: %s\n%s", qPrintable(command), Usage);
        return 2;
    }

    // The log writes nothing; its mirror passes only "warning" lines to stderr, which is how wav
    // repairs show up as warnings.
    SystemClock clock;
    Log log(clock, QDir::tempPath());
    log.setEnabled(false); // nothing is written: warnings go to stderr
    log.setMirror([](const QString& level, const QString& text) {
        if (level == QLatin1String("warning"))
            std::fprintf(stderr, "mrwtool: %s\n", qPrintable(text));
    });
    WavContext wav(log, QString());

    // A missing or unmeasurable file sets status to 1 but does not stop the remaining files.
    int status = 0;
    for (const QString& file : files) {
        if (!QFileInfo(file).isFile()) {
            std::fprintf(stderr, "mrwtool: no such file: %s\n", qPrintable(file));
            status = 1;
            continue;
        }
        if (command == QLatin1String("duration")) {
            Out(QString::number(GetTrackTime(file, wav, nullptr)) + QLatin1Char('\t') + file);
        } else if (command == QLatin1String("analyze")) {
            AnalyzeOptions options;
            options.ownThreadForPeak = true;
            const AudioAnalysis a = AnalyzeAudio(file, options);
            if (!a.ok()) {
                Out(QStringLiteral("error: ") + a.error + QLatin1Char('\t') + file);
                status = 1;
                continue;
            }
            // Damaged packets are only reported; the file still counts as measured.
            if (a.damaged > 0)
                std::fprintf(stderr, "mrwtool: %d damaged packets skipped: %s\n", a.damaged, qPrintable(file));
            QStringList row;
            // Five values, each with two decimals, e.g. -14.2 becomes "-14.20".
            for (double v : {a.loudness, a.range, a.truePeak, a.cueIn, a.segue})
                row << QString::number(v, 'f', 2);
            Out(row.join(QLatin1Char('\t')) + QLatin1Char('\t') + file);
        } else if (command == QLatin1String("tags")) {
            // Each file gives two lines, v1 first, then v2.
            Out(file + QStringLiteral("\tv1\t") + Row(Id3V1Read(file)));
            Out(file + QStringLiteral("\tv2\t") + Row(Id3V2Read(file)));
        } else {
            // Each file gets its own copy of the shared context, so the repair flag is set on the
            // copy only.
            WavContext check = wav;
            check.repair = repair;
            Out(QString::number(WavTime(file, false, check)) + QLatin1Char('\t') + file);
        }
    }
    return status;
}
