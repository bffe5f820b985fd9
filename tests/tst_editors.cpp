// The schedule editor and the list editor of the insert, formats and talk
// files.

#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "deskrig.h"
#include "programming/listeditor.h"
#include "programming/scheduleeditor.h"
#include "testutil.h"
#include "ui/frmeditins.h"
#include "ui/frmsched.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace testutil;

namespace {

// Test station in a temporary folder, with a virtual clock stopped at a fixed moment so that log
// output does not depend on the real time. Members are built in the order they are declared, so
// the folder exists before the paths and the log use it.
struct Rig
{
    QTemporaryDir dir;
    VirtualClock clock{QDateTime(QDate(2026, 5, 4), QTime(10, 0))};
    StationPaths paths{dir.path()};
    Log log{clock, dir.path()};
    // The formats file is kept in the same folder, so the editor's formats.bak is written next to
    // it and the tests can read it.
    QString formats = dir.filePath("formats.mrw");

    Rig()
    {
        // Day holds two values. LastItem, DefaultFormat and LastCue are sections the station keeps
        // for itself: the editor must hide them from its list and keep them when it applies.
        writeFile(formats, crlf({"[LastItem]", "Day=2", "[Day]", "0=pop", "1=rock", "[DefaultFormat]", "0=pop",
                                 "[LastCue]", "Ads=2026-05-04 09:30"}));
    }
};

} // namespace

// Qt Test runs each private slot as one test case; a slot named with _data supplies the rows for
// the slot of the same name.
class TestEditors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatsApplyKeepsWhatTheStationKeeps()
    {
        Rig r;
        // The true flag marks this as the formats file. The insert-file test passes false, and
        // there a section named DefaultFormat is accepted.
        ListEditor e(r.formats, true, r.log);
        e.load();
        // Only Day is listed. Its values are indented by five blanks, which tells them apart from
        // section names; the station-kept sections are not shown at all.
        QCOMPARE(e.lines(), (QStringList{"Day", "     pop", "     rock"}));
        // A backup is written as soon as the file loads, before any change.
        QVERIFY(QFile::exists(r.dir.filePath("formats.bak")));
        QString message;
        QVERIFY(!e.addSection("LastCue", &message));
        QCOMPARE(message, QString("LastCue is not an allowed name."));
        // Reserved names are refused without regard to case.
        QVERIFY(!e.addSection("defaultformat", &message));
        QVERIFY(e.addSection("Night", &message));
        // A value added at a section's index goes directly under the section line.
        e.addValue(3, "slow");
        e.addValue(3, "jazz"); // below "Night": before "slow"
        // The text is trimmed when stored, so the file gets "pop gold" without the surrounding
        // blanks.
        e.setLine(1, "  pop gold ");
        QCOMPARE(e.remove(2), 1); // "rock" goes, "pop gold" is selected
        QVERIFY(e.applyEnabled());
        e.apply();
        // Apply writes DefaultFormat as the single entry 0=all, even though the file held pop
        // there before.
        QCOMPARE(IniSection(r.formats, "DefaultFormat"), (QList<IniPair>{{"0", "all"}}));
        QCOMPARE(IniRead(r.formats, "LastItem", "Day"), QString("2"));
        QCOMPARE(IniRead(r.formats, "LastCue", "Ads"), QString("2026-05-04 09:30"));
        // Values are renumbered from 0 in list order each time the file is written.
        QCOMPARE(IniSection(r.formats, "Day"), (QList<IniPair>{{"0", "pop gold"}}));
        QCOMPARE(IniSection(r.formats, "Night"), (QList<IniPair>{{"0", "jazz"}, {"1", "slow"}}));
        // Apply is disabled again until the next change.
        QVERIFY(!e.applyEnabled());
        QVERIFY(readFile(r.dir.filePath("formats.bak")).contains("rock")); // the state before Apply
    }

    // move(index, down) and remove(index) both return the index of the line that is selected
    // afterwards.
    void moveAndDelete()
    {
        Rig r;
        ListEditor e(r.formats, true, r.log);
        e.load();
        QCOMPARE(e.move(2, true), 2); // already the last line
        // Moving up swaps the line with the one above it and returns its new index, 1.
        QCOMPARE(e.move(2, false), 1);
        QCOMPARE(e.lines(), (QStringList{"Day", "     rock", "     pop"}));
        QCOMPARE(e.remove(0), 0);
        QCOMPARE(e.remove(0), 0);
        QCOMPARE(e.remove(0), -1); // empty
    }

    // With the flag false this is the insert file. LastCue is still hidden and kept, and
    // DefaultFormat is an ordinary section name.
    void valuesBeforeAnySectionAndTheInsertFile()
    {
        Rig r;
        const QString insert = r.dir.filePath("insert.mrw");
        writeFile(insert, crlf({"[LastCue]", "Ads=x", "[Ads]", "0=/a.mp3"}));
        ListEditor e(insert, false, r.log);
        e.load();
        QCOMPARE(e.lines(), (QStringList{"Ads", "     /a.mp3"}));
        QVERIFY(e.addSection("DefaultFormat", nullptr)); // only the formats keep it
        // Apply rewrites the Ads values and keeps the hidden LastCue entry unchanged.
        e.apply();
        QCOMPARE(IniRead(insert, "LastCue", "Ads"), QString("x"));
        QCOMPARE(IniRead(insert, "Ads", "0"), QString("/a.mp3"));
    }

    // Schedule sections are named by their start minute.
    void scheduleMinutesAndSettings()
    {
        Rig r;
        writeFile(r.dir.filePath("schedule.mrw"), crlf({"[06:00]", "Format=Day", "[00:00]", "Format=Night"}));
        ScheduleEditor s(r.paths, r.log);
        // minutes(0) lists the sections in file order, without sorting them. Modes 1 to 4 list
        // every minute of the day (1440), every fifth minute (288), every quarter hour (96) and
        // every hour, ending at 23:00.
        QCOMPARE(s.minutes(0), (QStringList{"06:00", "00:00"}));
        QCOMPARE(s.minutes(1).size(), 1440);
        QCOMPARE(s.minutes(2).size(), 288);
        QCOMPARE(s.minutes(3).size(), 96);
        QCOMPARE(s.minutes(4).last(), QString("23:00"));
        // The choices begin with an empty entry and list the format sections by name. LastItem and
        // LastCue are left out and DefaultFormat is offered.
        QCOMPARE(s.choices("formats"), (QStringList{"", "Day", "DefaultFormat"}));
        // Slot 0 is not a day. Days stores the numbers of the days left unticked: 6 and 7 here,
        // giving "67".
        bool days[8] = {false, true, true, true, true, true, false, false};
        // Each setter writes to the file at once; the IniSection checks read the file back.
        s.setDays("06:00", days);
        QCOMPARE(s.value("06:00", "Days"), QString("67"));
        QVERIFY(!s.runsOn("06:00", 6) && s.runsOn("06:00", 1));
        for (bool& d : days)
            d = true;
        // With every day ticked, the Days key is deleted rather than written as an empty value.
        s.setDays("06:00", days);
        QVERIFY(IniSection(s.file(), "06:00").size() == 1); // Days deleted, Format stays
        s.set("12:30", "InsertAll", "Ads");
        s.set("12:30", "InsertAllRandom", "1");
        // Setting a key to an empty text removes the key.
        s.set("12:30", "InsertAllRandom", "");
        QCOMPARE(IniSection(s.file(), "12:30"), (QList<IniPair>{{"InsertAll", "Ads"}}));
        s.clear("12:30");
        QVERIFY(!s.minutes(0).contains("12:30"));
        // After close, schedule.bak holds the 06:00 section.
        s.close();
        QVERIFY(readFile(r.dir.filePath("schedule.bak")).contains("[06:00]"));
    }

    // --- the editor windows over the demo station ---------------------------

    void typingWithoutALine_data()
    {
        // Each kind of file runs twice: once with no file at all, and once with the demo file
        // emptied line by line through Delete.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("newFile");
        for (const char* kind : {"insert", "formats", "talk"}) {
            QTest::newRow(qPrintable(QString(kind) + ", a new file")) << kind << true;
            QTest::newRow(qPrintable(QString(kind) + ", every line deleted")) << kind << false;
        }
    }

    // With an empty list there is no line to edit: what is typed goes
    // nowhere (the editor used to write into row -1 and the station died).
    void typingWithoutALine()
    {
        QFETCH(QString, kind);
        QFETCH(bool, newFile);
        DeskRig d;
        // kind names the file in the station folder: insert.mrw, formats.mrw or talk.mrw.
        const QString file = d.station->paths().file(kind + ".mrw");
        if (newFile) {
            // The backup is removed as well, so nothing of this kind is left in the folder.
            QFile::remove(file);
            QFile::remove(d.station->paths().file(kind + ".bak"));
        }
        FrmEditIns editor(*d.station, kind);
        editor.show();
        auto* list = editor.findChild<QListWidget*>("lbxItem");
        auto* text = editor.findChild<QLineEdit*>("TextBox");
        if (!newFile) {
            QVERIFY(list->count() > 0);
            // The guard stops the loop after 1000 clicks if Delete stops removing lines, so the
            // test cannot hang; the count check then fails.
            for (int guard = 0; list->count() > 0 && guard < 1000; ++guard)
                editor.findChild<QPushButton*>("cmdDel")->click();
        }
        QCOMPARE(list->count(), 0);
        text->setFocus();
        QTest::keyClicks(text, "rock");
        Q_EMIT text->textEdited("rock"); // as if typed, even into a box that takes no text
        QCOMPARE(list->count(), 0);
        QVERIFY(editor.editor().lines().isEmpty());
        // A line added afterwards is edited as usual.
        d.prompter.answers = {"Night"};
        editor.findChild<QPushButton*>("cmdAdd1")->click();
        QCOMPARE(list->count(), 1);
        QVERIFY(text->isEnabled());
        // selectAll makes the typed text replace "Night". The list item follows the text box as
        // each key is typed.
        text->selectAll();
        QTest::keyClicks(text, "Late");
        QCOMPARE(list->item(0)->text(), QString("Late"));
        editor.findChild<QPushButton*>("cmdApply")->click();
        QVERIFY(IniSectionNames(file).contains("Late"));
    }

    // "Edit..." opens the editor of the field the operator was in, on the
    // section that field names.
    void scheduleEditOpensTheFieldsEditor_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("section");
        // cboSched0 to cboSched4 are the five schedule fields, filled from the keys written below.
        // Each row gives the editor title expected and the section expected to be selected.
        QTest::newRow("format") << "cboSched0" << "Edit Formats" << "Evening";
        QTest::newRow("insert one") << "cboSched1" << "Edit Insert List" << "Ids";
        QTest::newRow("insert all") << "cboSched2" << "Edit Insert List" << "Ads";
        QTest::newRow("talk before") << "cboSched3" << "Edit Talk" << "talk time";
        QTest::newRow("talk after") << "cboSched4" << "Edit Talk" << "station";
    }

    void scheduleEditOpensTheFieldsEditor()
    {
        QFETCH(QString, field);
        QFETCH(QString, title);
        QFETCH(QString, section);
        DeskRig d;
        const QString schedule = d.station->paths().file("schedule.mrw");
        // All five keys are written into the 05:00 section, so that every field names a section in
        // the demo files.
        for (const auto& [key, value] : {std::pair{"Format", "Evening"}, std::pair{"InsertOne", "Ids"},
                                         std::pair{"InsertAll", "Ads"}, std::pair{"TalkBefore", "talk time"},
                                         std::pair{"TalkAfter", "station"}})
            IniWrite(schedule, "05:00", key, QString(value), d.station->log());
        FrmSched sched(*d.station, d.window.get());
        sched.show();
        sched.activateWindow();
        // The window must be active for the focus set below to take hold; Edit opens the editor of
        // the field that has the focus.
        QVERIFY(QTest::qWaitForWindowActive(&sched));
        sched.selectMinute("05:00");
        sched.findChild<QComboBox*>(field)->setFocus();
        QString opened;
        QString selected;
        // The editor opens as a modal dialog, so the click below does not return while it is open.
        // This zero-delay timer fires inside the dialog's own event loop. It records the title and
        // the selected line, then rejects the dialog so the click can return. If no modal editor
        // is open, nothing is recorded and the compares fail.
        QTimer::singleShot(0, this, [&] {
            auto* editor = qobject_cast<FrmEditIns*>(QApplication::activeModalWidget());
            if (!editor)
                return;
            opened = editor->windowTitle();
            const QListWidgetItem* line = editor->findChild<QListWidget*>("lbxItem")->currentItem();
            selected = line ? line->text() : QString();
            editor->reject();
        });
        QTest::mouseClick(sched.findChild<QPushButton*>("cmdEdit"), Qt::LeftButton);
        QCOMPARE(opened, title);
        QCOMPARE(selected, section);
    }

    // A name the schedule gives that no file section has is shown as it
    // stands, not the previous minute's value, and nothing is written.
    void scheduleShowsAnUnknownName()
    {
        DeskRig d;
        const QString schedule = d.station->paths().file("schedule.mrw");
        IniWrite(schedule, "05:00", "Format", QString("Ghost Format"), d.station->log());
        IniWrite(schedule, "05:00", "InsertOne", QString("Old Ids"), d.station->log());
        // The bytes are kept so the test can show at the end that showing the names wrote nothing.
        const QByteArray before = readFile(schedule);
        FrmSched sched(*d.station);
        sched.show();
        auto* format = sched.findChild<QComboBox*>("cboSched0");
        auto* insertOne = sched.findChild<QComboBox*>("cboSched1");
        // Showing 00:00 first fills the fields with known names, which a stale display would carry
        // over into 05:00.
        sched.selectMinute("00:00");
        QCOMPARE(format->currentText(), QString("Evening"));
        QCOMPARE(insertOne->currentText(), QString("Ids"));
        sched.selectMinute("05:00");
        QCOMPARE(format->currentText(), QString("Ghost Format"));
        QCOMPARE(insertOne->currentText(), QString("Old Ids"));
        sched.selectMinute("06:00");
        QCOMPARE(format->currentText(), QString("Daytime"));
        QCOMPARE(format->findText("Ghost Format"), -1); // offered only where it stands
        QCOMPARE(readFile(schedule), before);
    }
};

QTEST_MAIN(TestEditors)
#include "tst_editors.moc"
