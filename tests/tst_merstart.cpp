// merstart, the restart companion, with dummy processes.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "testutil.h"

using namespace testutil;

namespace {

// Outcome of one merstart run: exit code (-1 until set), standard error as text, and the elapsed
// wall time in milliseconds.
struct Run
{
    int code = -1;
    QString err;
    qint64 ms = 0;
};

// Starts merstart with the given environment, waits up to 30 s, and reports the code, the error
// text and how long the run took.
Run Merstart(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(MERSTART, args);
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError()), t.elapsed()};
}

// A program that writes its arguments into `file`.
QStringList Recorder(const QString& file)
{
    // Under sh -c the first argument after the script becomes $0 (the output file), and everything
    // after it becomes $@. For example, with "--station /s" appended, the file receives "--station
    // /s".
    return {"/bin/sh", "-c", "echo \"$@\" > \"$0\"", file};
}

} // namespace

class TestMerstart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsAgainAfterTheOldProcessEnds_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("shown") << "" << "--station /s";
        QTest::newRow("locked") << "hide" << "--station /s --locked";
    }

    void startsAgainAfterTheOldProcessEnds()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, arguments);
        QTemporaryDir dir;
        QProcess old;
        old.start("sleep", {"1"});
        QVERIFY(old.waitForStarted());
        const QString out = dir.filePath("out");
        // The first argument is the old process id, optionally followed by a word; with "hide" the
        // recorded arguments gain "--locked".
        const Run r = Merstart(QStringList{QString::number(old.processId()) + suffix} + Recorder(out)
                               + QStringList{"--station", "/s"});
        QCOMPARE(r.code, 0);
        // The old process sleeps about one second, so 800 ms allows some timing slack while still
        // proving that merstart waited.
        QVERIFY2(r.ms >= 800, qPrintable(QString::number(r.ms))); // it waited for the old one
        QCOMPARE(QString::fromUtf8(readFile(out)).trimmed(), arguments);
        QVERIFY(old.waitForFinished());
    }

    void givesUpOnAProcessThatDoesNotEnd()
    {
        QTemporaryDir dir;
        QProcess old;
        old.start("sleep", {"30"});
        QVERIFY(old.waitForStarted());
        auto env = QProcessEnvironment::systemEnvironment();
        // Shortens merstart's wait to one second so that the 30 s sleep outlasts it. The recorder
        // must then never run, which leaves no output file.
        env.insert("MERSTART_WAIT_SECONDS", "1");
        const QString out = dir.filePath("out");
        const Run r = Merstart(QStringList{QString::number(old.processId())} + Recorder(out), env);
        // Only after merstart has returned is the sleeper killed, so the sleeper does not linger
        // past the test.
        old.kill();
        old.waitForFinished();
        QCOMPARE(r.code, 1);
        QVERIFY(r.err.contains("did not end within 1 seconds"));
        QVERIFY(!QFile::exists(out));
    }

    void refusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("no program") << QStringList{"123"};
        QTest::newRow("not a number") << QStringList{"abc", "/bin/true"};
        // Any word after the process id other than the one accepted above is refused like the
        // rest, with code 2 and the usage text.
        QTest::newRow("other word") << QStringList{"123show", "/bin/true"};
    }

    void refusesBadArguments()
    {
        QFETCH(QStringList, args);
        const Run r = Merstart(args);
        QCOMPARE(r.code, 2);
        QVERIFY(r.err.startsWith("Usage: merstart"));
    }
};

QTEST_GUILESS_MAIN(TestMerstart)
#include "tst_merstart.moc"
