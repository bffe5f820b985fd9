// WavTime with processing (check, conversion to 44100 Hz, levelling by
// 15 dB) of one file, as the speech code runs it on a rendered segment:
//   wav_bench IN.wav WORK.wav   (WORK.wav is overwritten)
#include "core/clock.h"
#include "core/log.h"
#include "media/wavtools.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: wav_bench IN.wav WORK.wav\n");
        return 2;
    }
    const QString work = QString::fromLocal8Bit(argv[2]);
    QFile::remove(work);
    if (!QFile::copy(QString::fromLocal8Bit(argv[1]), work))
        return 1;
    SystemClock clock;
    Log log(clock, QStringLiteral("/tmp"));
    log.setEnabled(false);
    WavContext ctx(log, work + QStringLiteral(".tmp"), QStringLiteral("bench"));
    ctx.gain = 15;
    const double seconds = WavTime(work, true, ctx);
    std::printf("%.3f\n", seconds);
    return seconds > 0 ? 0 : 1;
}
