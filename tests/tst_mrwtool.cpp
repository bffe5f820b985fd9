#include "mediafixtures.h"
#include "testutil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace fixtures;
using namespace testutil;

class TestMrwtool : public QObject
{
    Q_OBJECT

    struct Run
    {
        int code;
        QString out;
        QString err;
    };
    Run run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(MRWTOOL), args);
        p.waitForFinished(30000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

private Q_SLOTS:
    void commands()
    {
        QTemporaryDir dir;
        const QString song = dir.filePath("a.wav");
        QByteArray bytes = wav(8000, 1, QList<qint16>(16000, 3));
        bytes.replace(4, 4, le32(1)); // a bad RIFF size: reported, not repaired
        writeFile(song, bytes);
        const QString tagged = dir.filePath("t.mp3");
        writeFile(tagged, id3v2(3, id3Frame(3, "TIT2", QByteArray("\0Title", 6))) + QByteArray(300, 'x')
                              + id3v1("Old", "Band", "c", 17));

        Run r = run({"duration", song});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, "2\t" + song + "\n");
        r = run({"wav", song});
        QCOMPARE(r.out, "2\t" + song + "\n");
        QVERIFY(r.err.contains("Trying to correct bad RIFF size in " + song));
        QCOMPARE(readFile(song), bytes);
        // Only when the operator asks is the file repaired.
        r = run({"wav", "--repair", song});
        QCOMPARE(r.out, "2\t" + song + "\n");
        QCOMPARE(readFile(song), wav(8000, 1, QList<qint16>(16000, 3)));
        r = run({"tags", tagged});
        QCOMPARE(r.out, tagged + "\tv1\tOld\tBand\tAlbum\t1999\tc\tRock\t\n" + tagged
                            + "\tv2\tTitle\t\t\t\t\t\t\n");
        r = run({"duration", dir.filePath("missing.mp3"), song});
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("no such file: " + dir.filePath("missing.mp3")));
        QCOMPARE(r.out, "2\t" + song + "\n");
        QCOMPARE(run({"frobnicate", song}).code, 2);
        r = run({"--help"});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains("duration FILE..."));
    }
};

QTEST_GUILESS_MAIN(TestMrwtool)
#include "tst_mrwtool.moc"
