// The aircheck measures on synthetic captures whose items, overlaps, fades,
// silences and talk are known from how they were mixed.

#include "media/aircapture.h"
#include "media/asrunlog.h"
#include "media/bytesource.h"
#include "media/wavcapture.h"
#include "testutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <ebur128.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace testutil;

namespace {

constexpr int Rate = 44100;

enum class Fade { Cut, Linear, Uneven, Bump };

// One item of a synthetic capture: a chord like the station's generated
// songs (partials at 1, 1.5 and 2 times the base, a 2 Hz tremolo), or, with
// base 0, white noise; as talk, the noise comes in syllables and words, and
// with a base, a voice: harmonics of a pitch gliding 12 % either side of the
// base, as a speech synthesiser's intonation does.
struct Item
{
    double at;      // seconds into the capture
    double seconds;
    double base;    // Hz; 0: noise
    double amplitude; // of full scale
    Fade fade = Fade::Linear;
    double fadeOut = 1.0;
    double fadeIn = 0.5;
    bool talk = false;
};

double Envelope(const Item& it, double t)
{
    double g = it.fadeIn > 0 ? std::min(1.0, t / it.fadeIn) : 1.0;
    const double left = it.seconds - t;
    if (it.fade == Fade::Cut || left >= it.fadeOut)
        return g;
    const double u = 1 - left / it.fadeOut; // 0..1 through the fade
    if (it.fade == Fade::Linear)
        return g * (1 - u);
    // Down to 0.4 (-8 dB), back up 5 dB, held, then down to nothing.
    if (it.fade == Fade::Bump) {
        if (u < 0.5)
            return g * (1 - u / 0.5 * 0.6);
        if (u < 0.6)
            return g * 0.4 * std::pow(1.78, (u - 0.5) / 0.1);
        if (u < 0.8)
            return g * 0.712;
        return g * 0.712 * (1 - (u - 0.8) / 0.2);
    }
    // Down to a quarter, back up to 0.8, then down to nothing.
    if (u < 0.35)
        return g * (1 - u / 0.35 * 0.75);
    if (u < 0.55)
        return g * (0.25 + (u - 0.35) / 0.2 * 0.55);
    return g * 0.8 * (1 - (u - 0.55) / 0.45);
}

// The item's samples alone (mono).
std::vector<float> Render(const Item& it)
{
    const qint64 n = qint64(std::llround(it.seconds * Rate));
    std::vector<float> out(static_cast<size_t>(n));
    std::mt19937 noise(unsigned(it.at * 1000));
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    double phase = 0; // of a voice's pitch
    for (qint64 i = 0; i < n; ++i) {
        const double t = double(i) / Rate;
        double v;
        if (it.talk && it.base > 0) {
            const double pitch = it.base * (1 + 0.12 * std::sin(2 * M_PI * 0.9 * t));
            phase += 2 * M_PI * pitch / Rate;
            v = 0;
            for (int k = 1; k * pitch < 4000; ++k)
                v += std::sin(k * phase) / k;
            const double inWord = std::fmod(t, 1.05);
            if (inWord >= 0.75 || std::fmod(inWord, 0.25) >= 0.18)
                v = 0;
        } else if (it.base > 0) {
            const double beat = 0.75 + 0.25 * std::sin(2 * M_PI * 2 * t);
            v = beat * (0.6 * std::sin(2 * M_PI * it.base * t) + 0.3 * std::sin(2 * M_PI * it.base * 1.5 * t)
                        + 0.1 * std::sin(2 * M_PI * it.base * 2 * t));
        } else {
            v = uniform(noise) * 1.7; // RMS near that of the chord at the same amplitude
            // Three syllables of 180 ms, 70 ms apart, then a 300 ms pause.
            const double inWord = std::fmod(t, 1.05);
            if (it.talk && (inWord >= 0.75 || std::fmod(inWord, 0.25) >= 0.18))
                v = 0;
        }
        out[size_t(i)] = float(it.amplitude * Envelope(it, t) * v);
    }
    return out;
}

struct Truth
{
    double start, end; // audible: 10 ms blocks of the item alone over -50 dBFS
    double lufs;       // libebur128 on the item alone
};

// Measured on the item by itself, in the time domain.
Truth Known(const Item& it)
{
    const std::vector<float> s = Render(it);
    const int block = Rate / 100;
    double first = NAN, last = NAN;
    for (size_t a = 0; a + block <= s.size(); a += block) {
        double sum = 0;
        for (size_t i = a; i < a + block; ++i)
            sum += double(s[i]) * s[i];
        if (sum / block >= 1e-5) {
            if (std::isnan(first))
                first = double(a) / Rate;
            last = double(a + block) / Rate;
        }
    }
    std::vector<float> stereo(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i)
        stereo[2 * i] = stereo[2 * i + 1] = s[i];
    ebur128_state* st = ebur128_init(2, Rate, EBUR128_MODE_I);
    ebur128_add_frames_float(st, stereo.data(), s.size());
    double lufs = NAN;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return {it.at + first, it.at + last, lufs};
}

// The items mixed into a stereo capture of `seconds`.
PcmCapture Mix(const QList<Item>& items, double seconds)
{
    PcmCapture pcm;
    pcm.rate = Rate;
    pcm.channels = 2;
    pcm.samples.assign(size_t(std::llround(seconds * Rate)) * 2, 0.0f);
    for (const Item& it : items) {
        const std::vector<float> s = Render(it);
        const qint64 at = qint64(std::llround(it.at * Rate));
        for (size_t i = 0; i < s.size(); ++i)
            if (size_t(at) + i < pcm.samples.size() / 2) {
                pcm.samples[2 * (size_t(at) + i)] += s[i];
                pcm.samples[2 * (size_t(at) + i) + 1] += s[i];
            }
    }
    return pcm;
}

// A WAV file of the capture: PCM of 16, 24 or 32 bits or 32-bit float.
QByteArray WavBytes(const PcmCapture& pcm, int bits, bool isFloat, quint32 dataSize = 0x1,
                    bool extensible = false)
{
    QByteArray data;
    for (float f : pcm.samples) {
        char b[4];
        if (isFloat) {
            quint32 u;
            std::memcpy(&u, &f, 4);
            qToLittleEndian(u, b);
        } else {
            const double full = std::ldexp(1.0, bits - 1);
            const qint64 v = std::clamp<qint64>(std::llround(f * full), qint64(-full), qint64(full) - 1);
            qToLittleEndian(qint32(v), b);
        }
        data.append(b, bits / 8);
    }
    auto le32 = [](quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; };
    auto le16 = [](quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; };
    const int tag = isFloat ? 3 : 1;
    QByteArray fmt = le16(extensible ? 0xFFFE : tag) + le16(quint16(pcm.channels)) + le32(quint32(pcm.rate))
                     + le32(quint32(pcm.rate * pcm.channels * bits / 8)) + le16(quint16(pcm.channels * bits / 8))
                     + le16(quint16(bits));
    if (extensible)
        fmt += le16(22) + le16(quint16(bits)) + le32(3) + le16(quint16(tag))
               + QByteArray::fromHex("000000001000800000aa00389b71");
    const quint32 size = dataSize == 0x1 ? quint32(data.size()) : dataSize;
    // An odd-sized LIST chunk first, padded as RIFF wants.
    const QByteArray list = QByteArray("LIST") + le32(5) + QByteArray("INFOx") + QByteArray(1, 0);
    const QByteArray body = QByteArray("WAVE") + "fmt " + le32(quint32(fmt.size())) + fmt + list + "data"
                            + le32(size) + data;
    return QByteArray("RIFF") + le32(quint32(body.size())) + body;
}

// A station log placing each item at its whole second of wall time.
QByteArray LogOf(const QList<Item>& items, const QDateTime& captureStart)
{
    QStringList lines{" \tMerrowin Version: 0.1.0", " \tLinux", " \t "};
    for (const Item& it : items) {
        const QDateTime t = captureStart.addMSecs(qint64(std::llround(it.at * 1000)));
        const QString when = t.toString("yyyy-MM-dd hh:mm:ss"); // cut to the second
        lines << when + " \tNext: something";
        lines << when + " \t" + (it.talk ? QString("/station/mrwjm.wav")
                                          : QString("/music/Tone %1.wav").arg(it.base));
        lines << when + " \tAuto mode";
    }
    return crlf(lines);
}

QDateTime Noon() { return QDateTime(QDate(2026, 12, 13), QTime(12, 0, 0, 400)); }

} // namespace

Q_DECLARE_METATYPE(Item)

class TestAirCapture : public QObject
{
    Q_OBJECT

    struct Run
    {
        int code;
        QByteArray out;
        QString err;
    };
    Run mrwtool(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(MRWTOOL), args);
        p.waitForFinished(120000);
        return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
    }

private Q_SLOTS:
    void readsWav_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("isFloat");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<quint32>("dataSize"); // 1: the true size
        QTest::addColumn<bool>("extensible");
        QTest::newRow("16-bit stereo") << 16 << false << 2 << 44100 << quint32(1) << false;
        QTest::newRow("parec, stopped: 0xFFFFFFFF") << 16 << false << 2 << 44100 << 0xFFFFFFFFu << false;
        QTest::newRow("parec, stopped: 0") << 16 << false << 2 << 44100 << quint32(0) << false;
        QTest::newRow("24-bit mono 48 kHz") << 24 << false << 1 << 48000 << quint32(1) << false;
        QTest::newRow("32-bit int") << 32 << false << 2 << 22050 << quint32(1) << false;
        QTest::newRow("32-bit float, extensible") << 32 << true << 2 << 44100 << quint32(1) << true;
        QTest::newRow("24-bit extensible, size past the end") << 24 << false << 2 << 8000 << 0x7FFFFFF0u << true;
    }
    void readsWav()
    {
        QFETCH(int, bits);
        QFETCH(bool, isFloat);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(quint32, dataSize);
        QFETCH(bool, extensible);
        PcmCapture pcm;
        pcm.rate = rate;
        pcm.channels = channels;
        for (int i = 0; i < 301 * channels; ++i)
            pcm.samples.push_back(float(0.9 * std::sin(i * 0.37 + channels)));
        const QByteArray bytes = WavBytes(pcm, bits, isFloat, dataSize, extensible);
        MemorySource src(bytes + (dataSize != 1 ? QByteArray(bits / 8 - 1, 7) : QByteArray())); // half a frame too
        PcmCapture got;
        QString error;
        QVERIFY2(ReadWavCapture(src, got, error), qPrintable(error));
        QCOMPARE(got.rate, rate);
        QCOMPARE(got.channels, channels);
        QCOMPARE(got.frames(), 301);
        for (size_t i = 0; i < pcm.samples.size(); ++i)
            QVERIFY2(std::abs(got.samples[i] - pcm.samples[i]) <= std::ldexp(1.0, 1 - bits),
                     qPrintable(QString("sample %1: %2, wrote %3").arg(i).arg(got.samples[i]).arg(pcm.samples[i])));
    }

    void refusesDamagedWav()
    {
        PcmCapture pcm;
        pcm.rate = 44100;
        pcm.channels = 2;
        pcm.samples.assign(200, 0.25f);
        const QByteArray good = WavBytes(pcm, 16, false);
        const int dataAt = int(good.indexOf("data")) + 8;
        // Every cut of the header: refused or read within the bytes present.
        for (int cut = 0; cut < good.size(); ++cut) {
            MemorySource src(good.left(cut));
            PcmCapture got;
            QString error;
            const bool ok = ReadWavCapture(src, got, error);
            QCOMPARE(ok, cut >= dataAt);
            if (ok)
                QCOMPARE(got.frames(), (cut - dataAt) / 4);
            else
                QVERIFY(!error.isEmpty());
        }
        struct Bad
        {
            const char* what;
            QByteArray bytes;
        };
        QByteArray noFormat = good;
        noFormat.replace(12, 4, "junk");
        QByteArray eightBit = good;
        eightBit.replace(34, 2, "\x08\x00");
        QByteArray noChannels = good;
        noChannels.replace(22, 2, QByteArray(2, 0));
        QByteArray hugeChunk = good; // a fmt chunk claiming 4 GB
        hugeChunk.replace(16, 4, "\xFF\xFF\xFF\xFF");
        const QList<Bad> bad{{"garbage", QByteArray(64, 'x')},
                             {"no WAVE", QByteArray("RIFF\x10\0\0\0AVI ", 12) + good.mid(12)},
                             {"no fmt chunk", noFormat},
                             {"8-bit", eightBit},
                             {"no channels", noChannels},
                             {"fmt size past the end", hugeChunk}};
        for (const Bad& b : bad) {
            MemorySource src(b.bytes);
            PcmCapture got;
            QString error;
            QVERIFY2(!ReadWavCapture(src, got, error), b.what);
            QCOMPARE(got.frames(), 0);
        }
    }

    void readsAsRunLog()
    {
        const QByteArray log = crlf({" \tMerrowin Version: 0.1.0", " \tLinux", " \t ",
                                     "2026-12-13 10:00:01 \tAuto mode",
                                     "2026-12-13 10:00:02 \t/music/Ann - Song.wav",
                                     "2026-12-13 10:00:02 \tNext: /music/B.wav",
                                     "2026-12-13 10:03:07 \tWarning: /x not found",
                                     "2026-12-13 1x:03:08 \t/bad/time.wav",
                                     "2026-12-13 10:03:09 \t/home/st/speech/mrwjm.wav",
                                     "2026-12-13 10:03:20 \t/music/Bö.wav"})
                               + "2026-12-13 10:04:00 \t/music/last-no-newline.mp3";
        const QList<AsRunEntry> items = ParseAsRunLog(log);
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0].path, "/music/Ann - Song.wav");
        QCOMPARE(items[0].name(), "Ann - Song.wav");
        QCOMPARE(items[0].time, QDateTime(QDate(2026, 12, 13), QTime(10, 0, 2)));
        QVERIFY(!items[0].talk);
        QVERIFY(items[1].talk);
        QCOMPARE(items[2].name(), QString::fromUtf8("Bö.wav"));
        QCOMPARE(items[3].path, "/music/last-no-newline.mp3");
    }

    void measuresCapture_data()
    {
        QTest::addColumn<QList<Item>>("items");
        QTest::addColumn<double>("seconds");
        // 0: log with --start, 1: log aligned to the first sound, 2: no log,
        // 3: log with a --start 1.8 s before the recording began
        QTest::addColumn<int>("placing");
        // false: items whose neighbours' partials lie a bin or two away
        // (see the rows): ends held to 0.1 s, the loudness of songs only
        QTest::addColumn<bool>("apart");
        const Item a{0.6, 8.0, 265, 0.25, Fade::Linear, 2.0};
        const Item b{7.1, 6.0, 357, 0.2, Fade::Cut};
        const Item c{14.1, 5.0, 219, 0.3, Fade::Uneven, 2.0};
        QTest::newRow("crossfade, cut, silence, uneven fade; log and --start")
            << QList<Item>{a, b, c} << 20.0 << 0 << true;
        QTest::newRow("the same, log placed by the first sound") << QList<Item>{a, b, c} << 20.0 << 1 << true;
        QTest::newRow("the same, onsets alone") << QList<Item>{a, b, c} << 20.0 << 2 << true;
        // The recording 1.8 s behind its given start: the first song sounds
        // 1.8 s before its log line, ahead of where songs are first sought.
        QTest::newRow("the same, the recording's start late (songs)") << QList<Item>{a, b, c} << 20.0 << 3 << true;
        const Item song{0.3, 9.0, 288, 0.2, Fade::Linear, 1.5};
        const Item talk{6.8, 3.0, 0, 0.1, Fade::Cut, 0, 0.01, true};
        const Item next{10.1, 6.0, 403, 0.25, Fade::Linear, 1.0};
        QTest::newRow("talk over a song's end, next after it") << QList<Item>{song, talk, next} << 17.0 << 0 << true;
        Item early = next;
        early.at = 9.2;
        QTest::newRow("next starting under the talk") << QList<Item>{song, talk, early} << 17.0 << 0 << true;
        // Speech far louder than the song in its bins (a voice's formants
        // on the song's partials): the song, heard under it, starts where
        // it came in, not where the speech first left it alone.
        Item loud = talk;
        loud.amplitude = 0.5;
        QTest::newRow("next starting under a loud talk") << QList<Item>{song, loud, early} << 17.0 << 0 << true;
        // The recording began 1.8 s after the time given for its start (a
        // sound server slow to deliver): every log line reads late, and the
        // talk, found only through the songs, still is.
        QTest::newRow("the same, the recording's start late") << QList<Item>{song, talk, early} << 17.0 << 3 << true;
        // The song after the talk logged a second after it, as the station
        // airs them: the talk's stretch in the log is mostly that song.
        // (The song before ends first: its fade, hidden under the talk, is
        // not followed past the next song's start.)
        Item shorter = song, soon = next;
        shorter.seconds = 8.0;
        soon.at = 8.5;
        QTest::newRow("next a second after the talk starts") << QList<Item>{shorter, talk, soon} << 17.0 << 0 << true;
        // Two talks in a row (the time, then a station id's talk), a pause
        // between them, the next song under the second.
        Item second = talk, under = next;
        second.at = 10.5;
        second.seconds = 2.5;
        under.at = 11.6;
        QTest::newRow("two talks in a row") << QList<Item>{song, talk, second, under} << 19.0 << 0 << true;
        // A voice (118 Hz, harmonics sweeping through the song's partials)
        // over the song's fade: the fade is still told falling, or not.
        Item voice = talk;
        voice.base = 118;
        QTest::newRow("a voice over a falling fade") << QList<Item>{song, voice, next} << 17.0 << 0 << true;
        Item uneven = song;
        uneven.fade = Fade::Uneven;
        uneven.fadeOut = 2.0;
        QTest::newRow("a voice over an uneven fade") << QList<Item>{uneven, voice, next} << 17.0 << 0 << true;
        // A fade that climbs back 5 dB for half a second (a level step).
        Item bump = song;
        bump.fade = Fade::Bump;
        bump.fadeOut = 2.5;
        QTest::newRow("a voice over a fade climbing back 5 dB") << QList<Item>{bump, voice, next} << 17.0 << 0 << true;
        QTest::newRow("a fade climbing back 5 dB") << QList<Item>{bump, next} << 17.0 << 0 << true;
        // Chords on a 23 Hz grid (ToneWav at 7000 of 32768, stings at 9000)
        // timed as a station airs them, songs shortened:
        // a sting starts over the last seconds of a song and the next song
        // over the sting, so the sting's stretch holds both of its
        // neighbours and no moment of its own. Every item is found and
        // timed; with partials a bin or two from a neighbour's, an end is
        // good to 0.1 s; a song's loudness to 0.2 LU (measured in the mix
        // where it plays alone: its bins leave out its partials next to a
        // neighbour's), a sting's, which never plays alone, not.
        const double song7000 = 7000.0 / 32768, sting9000 = 9000.0 / 32768;
        const Item copper{0.3, 10.2, 702, song7000}, edith{7.04, 20.0, 1001, song7000};
        const Item bright{23.74, 5.0, 523, sting9000}, mira{26.61, 10.0, 909, song7000};
        QTest::newRow("song, sting over its end, song over the sting (1001, 523, 909 Hz)")
            << QList<Item>{copper, edith, bright, mira} << 38.0 << 0 << false;
        const Item velvet{0.3, 12.2, 863, song7000}, rising{9.2, 6.0, 659, sting9000};
        const Item lena{12.6, 8.0, 840, song7000};
        QTest::newRow("the same with 863, 659, 840 Hz") << QList<Item>{velvet, rising, lena} << 22.0 << 0 << false;
    }
    void measuresCapture()
    {
        QFETCH(QList<Item>, items);
        QFETCH(double, seconds);
        QFETCH(int, placing);
        QFETCH(bool, apart);
        const PcmCapture pcm = Mix(items, seconds);
        QTemporaryDir dir;
        AirCapture air(pcm);
        const QList<AsRunEntry> log = placing == 2 ? QList<AsRunEntry>() : ParseAsRunLog(LogOf(items, Noon()));
        const AirReport r = air.analyse(log, placing == 0   ? Noon()
                                             : placing == 3 ? Noon().addMSecs(-1800)
                                                            : QDateTime());
        QCOMPARE(r.items.size(), items.size());
        QList<Truth> truth;
        for (const Item& it : items)
            truth << Known(it);
        for (qsizetype k = 0; k < items.size(); ++k) {
            const AirItem& got = r.items[k];
            const Truth& t = truth[k];
            const QString at = QString("item %1: ").arg(k + 1);
            QVERIFY2(got.found, qPrintable(at + "not found"));
            QCOMPARE(got.talk, items[k].talk);
            QVERIFY2(std::abs(got.start - t.start) <= 0.04,
                     qPrintable(at + QString("start %1, known %2").arg(got.start).arg(t.start)));
            // An end under talk is followed down its fade's line: the
            // tremolo hidden under the talk puts it within 0.1 s. Under a
            // voice, whose harmonics lift the floor the item is measured
            // against, it reads early, by up to 0.4 s.
            const bool hidden = k + 1 < items.size() && items[k + 1].talk && items[k + 1].at < t.end;
            const double endSlack = hidden && items[k + 1].base > 0 ? 0.4 : hidden || !apart ? 0.1 : 0.04;
            QVERIFY2(std::abs(got.end - t.end) <= endSlack,
                     qPrintable(at + QString("end %1, known %2").arg(got.end).arg(t.end)));
            // A voice's harmonics on the songs' partials are left out of it.
            const double loudnessSlack = items[k].talk && items[k].base > 0 ? 1.5 : 0.2;
            QVERIFY2((!apart && items[k].seconds < 8) || std::abs(got.loudness - t.lufs) <= loudnessSlack,
                     qPrintable(at + QString("%1 LUFS, alone %2").arg(got.loudness).arg(t.lufs)));
            const Item& it = items[k];
            if (k > 0) {
                const double known = truth[k - 1].end - t.start;
                // Over or under speech either edge may read a few windows
                // off, an end under a voice more (above).
                const bool hidden = (it.talk || items[k - 1].talk) && it.at < truth[k - 1].end;
                const double slack = hidden && it.talk && it.base > 0 ? 0.4 : hidden ? 0.1 : 0.05;
                QVERIFY2(std::abs(got.overlap - known) <= slack,
                         qPrintable(at + QString("overlap %1, known %2").arg(got.overlap).arg(known)));
            }
            if (it.talk)
                continue;
            QCOMPARE(got.fade.present, it.fade != Fade::Cut);
            if (got.fade.present) {
                QVERIFY2(got.fade.monotonic == (it.fade == Fade::Linear),
                         qPrintable(at + (got.fade.monotonic ? "read monotonic" : "read uneven")));
                const double known = t.end - (it.at + it.seconds - it.fadeOut);
                QVERIFY2(std::abs(got.fade.length - known) <= 0.25,
                         qPrintable(at + QString("fade %1 s, known %2").arg(got.fade.length).arg(known)));
            }
            if (placing == 2)
                QCOMPARE(got.name, QString("item %1").arg(k + 1));
            else
                QCOMPARE(got.name, QString("Tone %1.wav").arg(it.base));
        }
        // Silences: before the first item, between items apart, at the end.
        QList<AirSilence> known;
        double quietFrom = 0;
        for (qsizetype k = 0; k <= items.size(); ++k) {
            const double next = k < items.size() ? items[k].at : seconds;
            if (next - quietFrom > 0.5)
                known << AirSilence{quietFrom, next - quietFrom};
            if (k < items.size())
                quietFrom = std::max(quietFrom, truth[k].end);
        }
        QCOMPARE(r.silences.size(), known.size());
        for (qsizetype i = 0; i < known.size(); ++i) {
            QVERIFY2(std::abs(r.silences[i].start - known[i].start) <= 0.03
                         && std::abs(r.silences[i].length - known[i].length) <= 0.05,
                     qPrintable(QString("silence %1 +%2, known %3 +%4")
                                    .arg(r.silences[i].start).arg(r.silences[i].length)
                                    .arg(known[i].start).arg(known[i].length)));
        }
        // Talk: its level over the end of the music before it while both
        // sound, from the two alone.
        for (qsizetype k = 0; k < items.size(); ++k) {
            if (!items[k].talk)
                continue;
            const AirItem& got = r.items[k];
            if (items[k - 1].talk) { // no music before it: nothing to be heard over
                QVERIFY(std::isnan(got.talkOverMusic));
                continue;
            }
            const std::vector<float> talk = Render(items[k]), music = Render(items[k - 1]);
            double talkPower = 0, musicPower = 0;
            const qint64 from = qint64(std::llround(truth[k].start * Rate)),
                         to = qint64(std::llround(std::min(truth[k].end, truth[k - 1].end) * Rate));
            for (qint64 i = from; i < to; ++i) {
                const qint64 ti = i - qint64(std::llround(items[k].at * Rate));
                const qint64 mi = i - qint64(std::llround(items[k - 1].at * Rate));
                if (ti >= 0 && ti < qint64(talk.size()))
                    talkPower += double(talk[size_t(ti)]) * talk[size_t(ti)];
                if (mi >= 0 && mi < qint64(music.size()))
                    musicPower += double(music[size_t(mi)]) * music[size_t(mi)];
            }
            const double knownDb = 10 * std::log10(talkPower / musicPower);
            QVERIFY2(std::abs(got.talkOverMusic - knownDb) <= 1.0,
                     qPrintable(QString("talk over music %1 dB, known %2").arg(got.talkOverMusic).arg(knownDb)));
            const bool after = truth[k + 1].start >= truth[k].end;
            QCOMPARE(got.nextAfterTalk, after);
            QVERIFY(std::abs(got.gapAfterTalk - (truth[k + 1].start - truth[k].end)) <= 0.05);
        }
    }

    // The command, on a parec-style file (data size 0xFFFFFFFF), as JSON.
    void mrwtoolJson()
    {
        const QList<Item> items{{0.5, 6.0, 242, 0.25, Fade::Linear, 1.5}, {5.5, 5.0, 334, 0.25, Fade::Cut}};
        const PcmCapture pcm = Mix(items, 12);
        QTemporaryDir dir;
        const QString capture = dir.filePath("capture.wav"), log = dir.filePath("log_2026-12-13.log");
        writeFile(capture, WavBytes(pcm, 16, false, 0xFFFFFFFFu));
        writeFile(log, LogOf(items, Noon()));
        const Run r = mrwtool({"aircheck", capture, "--as-run", log, "--start",
                               Noon().toString("yyyy-MM-dd hh:mm:ss.zzz"), "--json"});
        QCOMPARE(r.code, 0);
        QJsonParseError error;
        const QJsonObject doc = QJsonDocument::fromJson(r.out, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(doc["capture"].toObject()["rate"].toInt(), Rate);
        const QJsonArray got = doc["items"].toArray();
        QCOMPARE(got.size(), 2);
        const Truth first = Known(items[0]), second = Known(items[1]);
        QCOMPARE(got[0].toObject()["name"].toString(), "Tone 242.wav");
        QVERIFY(std::abs(got[1].toObject()["start"].toDouble() - second.start) <= 0.03);
        QCOMPARE(got[1].toObject()["wallTime"].toString(),
                 Noon().addMSecs(qint64(std::llround(got[1].toObject()["start"].toDouble() * 1000)))
                     .toString("yyyy-MM-dd hh:mm:ss.zzz"));
        QVERIFY(std::abs(got[1].toObject()["overlap"].toDouble() - (first.end - second.start)) <= 0.05);
        QVERIFY(std::abs(got[0].toObject()["loudness"].toDouble() - first.lufs) <= 0.2);
        QCOMPARE(got[0].toObject()["fadeOut"].toObject()["shape"].toString(), "monotonic");
        QCOMPARE(got[1].toObject()["fadeOut"].toObject()["shape"].toString(), "none");
        const QJsonArray silences = doc["silences"].toArray();
        QCOMPARE(silences.size(), 2); // the lead-in and the end
        QVERIFY(std::abs(silences[1].toObject()["start"].toDouble() - second.end) <= 0.03);

        // The table, and refusals.
        const Run plain = mrwtool({"aircheck", capture, "--as-run", log});
        QCOMPARE(plain.code, 0);
        QVERIFY(plain.out.contains("Tone 334.wav"));
        QVERIFY(plain.out.contains("Silences below -50 dBFS"));
        writeFile(dir.filePath("bad.wav"), "RIFF\x04\0\0\0WAVEfmt ");
        const Run bad = mrwtool({"aircheck", dir.filePath("bad.wav")});
        QCOMPARE(bad.code, 1);
        QVERIFY(bad.err.contains("cannot read"));
        QCOMPARE(mrwtool({"aircheck", capture, "--start", "noon"}).code, 2);
    }
};

QTEST_GUILESS_MAIN(TestAirCapture)
#include "tst_aircapture.moc"
