// The main window over the demo station, offscreen, on a virtual clock.
// With MERROWIN_SCREENSHOTS=DIR it also saves what the operator would see.

#include "core/clock.h"
#include "core/constants.h"
#include "core/inifile.h"
#include "library/listcommands.h"
#include "library/mainlist.h"
#include "library/measurelibrary.h"
#include "library/songlibrary.h"
#include "shell/demostation.h"
#include "station/simulation.h"
#include "station/station.h"
#include "deskrig.h"
#include "ui/frmfiledialog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QRegularExpression>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace testutil;

using Desk = DeskRig;

class TestWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void modeCaptionsAndColours()
    {
        Desk d;
        d.run(2);
        QCOMPARE(d.get<QPushButton>("btnAuto")->text(), QString("Change to Manual"));
        QVERIFY(d.get<QLabel>("lblAuto")->text().startsWith("Auto Soon Starting ("));
        d.run(5);
        QVERIFY(d.station->playout().AutoMode);
        QCOMPARE(d.get<QLabel>("lblAuto")->text(), QString("Auto Mode"));
        QVERIFY(d.get<QLabel>("lblAuto")->styleSheet().contains("#ff0000"));
        QVERIFY(!d.get<QPushButton>("btnCue")->isEnabled());
        QVERIFY(!d.get<QPushButton>("btnClear")->isEnabled());
        QVERIFY(!d.get<QAction>("mnuBtn3")->isEnabled());
        d.run(120);
        QVERIFY(d.get<QListView>("lbxHist")->model()->rowCount() > 0);
        QVERIFY(!d.get<QLabel>("lblTime")->text().isEmpty());
        d.shot("auto-english");
        d.get<QPushButton>("btnAuto")->click();
        QCOMPARE(d.get<QLabel>("lblAuto")->text(), QString("Manual Mode"));
        QVERIFY(d.get<QLabel>("lblAuto")->styleSheet().contains("#00ff00"));
        QVERIFY(d.get<QPushButton>("btnCue")->isEnabled());
        QCOMPARE(d.get<QPushButton>("btnAuto")->text(), QString("Change to Auto"));
        d.shot("manual-english");
    }

    void modeCaptionTable_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("colour");
        QTest::newRow("auto") << 0 << "Change to Manual" << "Auto Mode" << "#ff0000";
        QTest::newRow("ads pending") << 1 << "Change to Auto" << "Ads Pending" << "#ff7f00";
        QTest::newRow("ad playing") << 2 << "Change to Auto" << "Soon Manual Mode" << "#ffff00";
        QTest::newRow("manual") << 3 << "Change to Auto" << "Manual Mode" << "#00ff00";
    }

    void modeCaptionTable()
    {
        QFETCH(int, state);
        QFETCH(QString, button);
        QFETCH(QString, label);
        QFETCH(QString, colour);
        Desk d;
        d.run(1);
        Playout& p = d.station->playout();
        p.autoStartPending = false;
        p.AutoMode = state == 0;
        if (state == 1) {
            const int ad = d.station->library().EntrySearch(d.dir.filePath("music/Ad - City Garage.wav"), Field::Path,
                                                            d.station->library().count()).index;
            d.station->programming().CueAdd(ad, true, QString());
            d.station->programming().HardCuePendingSet();
        }
        p.adPlaying = state == 2;
        d.window->refreshModeCaptions();
        QCOMPARE(d.get<QPushButton>("btnAuto")->text(), button);
        QCOMPARE(d.get<QLabel>("lblAuto")->text(), label);
        QVERIFY(d.get<QLabel>("lblAuto")->styleSheet().contains(colour));
        QCOMPARE(d.get<QPushButton>("btnClear")->isEnabled(), state != 0);
        // Without display colours the label keeps the system's.
        d.station->constants().DisplayColors = 0;
        d.window->refreshModeCaptions();
        QVERIFY(d.get<QLabel>("lblAuto")->styleSheet().isEmpty());
    }

    void languageMenuAndRetranslation()
    {
        Desk d;
        writeFile(d.dir.filePath("deutsch.mwl"), readFile(d.dir.filePath("Deutsch.mwl")));
        d.run(1);
        d.window->LangChoice("Deutsch");
        QStringList items;
        const QMenu* lang = d.get<QAction>("mnuLang")->menu();
        for (QAction* a : lang->actions())
            items << a->text();
        QCOMPARE(items.size(), 2); // English, and Deutsch once for two files
        QCOMPARE(d.get<QPushButton>("btnCue")->text(), QString("Vormerken"));
        QCOMPARE(d.get<QAction>("mnuFile")->text(), QString("&Datei"));
        // Back and forth: always from the stored English.
        d.window->LangChoice("Deutsch");
        QCOMPARE(d.get<QPushButton>("btnCue")->text(), QString("Vormerken"));
        d.window->LangChoice("English");
        QCOMPARE(d.get<QPushButton>("btnCue")->text(), QString("Cue"));
        QCOMPARE(IniRead(d.station->paths().settingsFile(), "Constants", "UserLanguage"), QString("English"));
        d.window->LangChoice("Deutsch");
        d.run(90);
        QCOMPARE(d.get<QLabel>("lblAuto")->text(), QString("Automatik"));
        d.shot("auto-deutsch");
        d.get<QPushButton>("btnAuto")->click();
        d.shot("manual-deutsch");
    }

    void toolTipsFollowTheOption()
    {
        Desk d;
        d.run(1);
        d.station->constants().ToolTipShow = true;
        d.window->LangCtrLoad(false);
        QCOMPARE(d.get<QWidget>("btnCue")->toolTip(), QString("Cue selected Main List entries"));
        d.get<QAction>("mnuShowTool")->trigger(); // off
        for (const char* name : {"btnCue", "lbxMain", "tbxMessage", "cmd2ndPlyr2"})
            QVERIFY2(d.get<QWidget>(name)->toolTip().isEmpty(), name);
        QCOMPARE(d.get<QPushButton>("btnCue")->text(), QString("Cue")); // captions stay
    }

    void infoListAndSorting()
    {
        Desk d;
        d.run(1);
        auto* main = d.get<QListView>("lbxMain");
        QVERIFY(main->model()->rowCount() > 40);
        d.window->showInfo(d.station->lists().mainList().number(0));
        auto* info = d.get<QListWidget>("lbxInfo");
        QCOMPARE(info->count(), 28);
        info->setCurrentRow(6); // Year
        QCOMPARE(d.get<QPushButton>("btnSort2")->text(), QString("Sort By Year"));
        d.get<QPushButton>("btnSort2")->click();
        QCOMPARE(d.station->lists().sortField(), 7);
    }

    // Silence on air and a file that would not play are shown plainly, in
    // either mode, and go away when sound is back.
    void silenceAndRefusedFilesAreShown()
    {
        Desk d;
        d.run(7);
        auto* alert = d.get<QLabel>("lblAlert");
        QVERIFY(alert->isHidden());
        d.get<QPushButton>("btnAuto")->click(); // Manual: the song ends, nothing follows
        d.run(400);
        QVERIFY(alert->isVisible());
        QVERIFY(alert->text().startsWith("Nothing on air for "));
        d.shot("silence");
        // The operator plays a file the player refuses.
        const QString bad = d.dir.filePath("broken.mp3");
        writeFile(bad, "no audio");
        auto& lib = d.station->library();
        lib.cueList().insert(0, {bad, 0, {}});
        d.get<QListView>("lbxCue")->setCurrentIndex(d.get<QListView>("lbxCue")->model()->index(0, 0));
        d.get<QPushButton>("btnPlay")->click();
        d.run(1);
        QVERIFY(alert->text().contains("Could not play: " + bad));
        QCOMPARE(lib.cueList().count(), 0);
        // A Main List entry the players refused is marked (red, struck
        // through, the reason as its tip) until its file changes.
        auto* main = d.get<QListView>("lbxMain");
        const int entry = d.station->lists().mainList().number(3);
        const QString path = lib.Entries(Field::Path, entry);
        lib.badFiles().mark(path, "unrecognized file format", d.station->log());
        const QModelIndex row = main->model()->index(3, 0);
        QCOMPARE(row.data(MainListModel::UnplayableRole).toString(), QString("unrecognized file format"));
        // As drawn: red text.
        auto redPixels = [&] {
            QImage img(400, 24, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter painter(&img);
            QStyleOptionViewItem option;
            option.initFrom(main);
            option.rect = img.rect();
            main->itemDelegate()->paint(&painter, option, row);
            painter.end();
            int red = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    red += c.red() > 150 && c.green() < 80 && c.blue() < 80;
                }
            return red;
        };
        QVERIFY(redPixels() > 20);
        d.shot("unplayable-marked");
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("x");
        f.close();
        QVERIFY(row.data(MainListModel::UnplayableRole).toString().isEmpty());
        QCOMPARE(redPixels(), 0);
        // The second player refuses the same file: said the same way.
        d.station->playout().PlaySecond(bad);
        d.run(1);
        QVERIFY2(alert->text().contains("Could not play: " + bad), qPrintable(alert->text()));
        // A Main List entry that is a named pipe is not cued: said, and marked.
        const int pipeEntry = d.station->lists().mainList().number(4);
        const QString pipe = d.dir.filePath("pipe.mp3");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        const QString pipeEntryPath = lib.Entries(Field::Path, pipeEntry);
        lib.setEntries(Field::Path, pipeEntry, pipe);
        d.get<QPushButton>("btnCue")->setEnabled(true);
        d.station->playout().btnCue_Click({pipeEntry});
        QCOMPARE(lib.cueList().count(), 0);
        QVERIFY2(alert->text().contains("Could not cue: " + pipe + " (not a readable file)"), qPrintable(alert->text()));
        QCOMPARE(main->model()->index(4, 0).data(MainListModel::UnplayableRole).toString(), QString("not a readable file"));
        lib.setEntries(Field::Path, pipeEntry, pipeEntryPath);
        // A song the operator plays: sound again, and the alert goes.
        lib.cueList().insert(0, {lib.CueText(5), 5, {}});
        d.get<QListView>("lbxCue")->setCurrentIndex(d.get<QListView>("lbxCue")->model()->index(0, 0));
        d.get<QPushButton>("btnPlay")->click();
        d.run(4);
        QVERIFY2(alert->isHidden(), qPrintable(alert->text()));
    }

    // A save that fails is shown in the window, and over an open dialog at
    // once (an editor's Apply looked saved while the file was unchanged).
    void failedSavesAreShown()
    {
        Desk d;
        d.run(2);
        auto* alert = d.get<QLabel>("lblAlert");
        QVERIFY(alert->isHidden());
        // The song list's file is replaced by a folder: no save can land.
        const QString list = d.dir.filePath("songlist.mrw");
        QVERIFY(QFile::remove(list));
        QVERIFY(QDir().mkpath(list + "/inside"));
        d.station->library().SonglistSave();
        QVERIFY(alert->isVisible());
        QVERIFY2(alert->text().startsWith("Not saved") && alert->text().contains("songlist.mrw"),
                 qPrintable(alert->text()));
        d.shot("not-saved");

        QDialog editor(d.window.get());
        editor.setModal(true);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        const QString settings = d.dir.filePath("formats.mrw");
        QVERIFY(QFile::remove(settings));
        QVERIFY(QDir().mkpath(settings + "/inside"));
        IniWrite(settings, "Daytime", "0", "rock", d.station->log());
        auto* box = editor.findChild<QMessageBox*>();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QVERIFY2(box->text().contains("formats.mrw"), qPrintable(box->text()));
        QVERIFY(alert->text().contains("formats.mrw"));
        // A second failure while the message is open updates it: one message.
        IniWrite(settings, "Daytime", "1", "pop", d.station->log());
        QCOMPARE(editor.findChildren<QMessageBox*>().size(), 1);
        box->accept();
    }

    // A Song Info line chosen is the sort field of the view commands that
    // follow, not only of the sort button.
    void infoLineSortsTheViewCommands()
    {
        Desk d;
        d.run(1);
        SongLibrary& library = d.station->library();
        // Years against the artists' order, so the two sorts differ.
        for (int e = 1; e <= library.count(); ++e)
            library.setEntries(Field::Year, e, QString::number(3000 - e));
        d.window->showInfo(d.station->lists().mainList().number(0));
        d.get<QListWidget>("lbxInfo")->setCurrentRow(Field::Year - 1);
        d.action("mnuShowAll")->trigger();
        QCOMPARE(d.station->lists().sortField(), int(Field::Year));
        const MainListModel& main = d.station->lists().mainList();
        for (int row = 1; row < main.count(); ++row)
            QVERIFY(library.Entries(Field::Year, main.number(row - 1)) <= library.Entries(Field::Year, main.number(row)));
    }

    // The bulk edits show their result in the Song Info List at once.
    void infoListAfterBulkEdits_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("field");
        QTest::newRow("add category") << "mnuAddCat" << QStringList{"gold"} << int(Field::Category);
        QTest::newRow("remove category") << "mnuRemCat" << QStringList{"all"} << int(Field::Category);
        QTest::newRow("alpha, last word") << "mnuEdAl2" << QStringList{} << int(Field::Alpha);
        QTest::newRow("alpha, skip first word") << "mnuEdAl0" << QStringList{} << int(Field::Alpha);
        QTest::newRow("random times") << "mnuRandTime" << QStringList{} << int(Field::LastTime);
        QTest::newRow("scatter by artist") << "mnuScatter" << QStringList{} << int(Field::LastTime);
        QTest::newRow("scatter by category") << "mnuScatterCat" << QStringList{} << int(Field::LastTime);
    }

    void infoListAfterBulkEdits()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, answers);
        QFETCH(int, field);
        Desk d;
        d.run(1);
        SongLibrary& library = d.station->library();
        const MainListModel& main = d.station->lists().mainList();
        // Two songs by a two-word artist with a category each.
        QList<int> picked;
        for (int row = 0; row < main.count() && picked.size() < 2; ++row) {
            const int e = main.number(row);
            if (library.Entries(Field::Artist, e).count(' ') == 1)
                picked << e;
        }
        QCOMPARE(picked.size(), 2);
        for (int e : picked)
            library.EntrySet(Field::Category, e, "pop");
        auto* view = d.get<QListView>("lbxMain");
        for (int e : picked)
            view->selectionModel()->select(view->model()->index(main.rowOf(e), 0), QItemSelectionModel::Select);
        view->setCurrentIndex(view->model()->index(main.rowOf(picked[0]), 0));
        Q_EMIT view->clicked(view->currentIndex());
        auto* info = d.get<QListWidget>("lbxInfo");
        const QString before = info->item(field - 1)->text();
        d.prompter.answers = answers;
        d.action(qPrintable(command))->trigger();
        const QString after = info->item(field - 1)->text();
        QVERIFY2(after != before, qPrintable(after));
        QCOMPARE(after, d.station->lists().InfoLines(picked[0]).value(field - 1));
        QCOMPARE(info->item(Field::Path - 1)->text(), d.station->lists().InfoLines(picked[0]).value(Field::Path - 1));
    }

    // Added files renumber the entries: the Song Info List stays with the
    // file it showed.
    void infoListFollowsItsFileAfterAddFiles()
    {
        Desk d;
        d.run(1);
        const MainListModel& main = d.station->lists().mainList();
        const int shown = main.number(main.count() - 1);
        const QString path = d.station->library().Entries(Field::Path, shown);
        d.window->showInfo(shown);
        // New files whose paths sort before every song of the station.
        const QString folder = d.dir.filePath("0 new");
        QDir().mkpath(folder);
        const QByteArray tone = readFile(d.dir.filePath("music/Jingle - Bright Sting.wav"));
        writeFile(folder + "/Aa - One.wav", tone);
        writeFile(folder + "/Ab - Two.wav", tone);
        const int before = d.station->library().count();
        QTimer::singleShot(0, this, [folder] {
            auto* dialog = qobject_cast<FrmFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialog->setFolder(folder);
            dialog->findChild<QListWidget*>("lbxTypes")->findItems("*.wav", Qt::MatchExactly).first()->setSelected(true);
            dialog->cmdIncl_Click(false);
            dialog->findChild<QPushButton*>("cmdSel1")->click();
            dialog->cmdOK_Click();
            dialog->reject();
        });
        d.action("mnuAdd")->trigger();
        QCOMPARE(d.station->library().count(), before + 2);
        auto* info = d.get<QListWidget>("lbxInfo");
        QVERIFY(info->item(Field::Path - 1)->text().endsWith(path));
        // Edit Info (cancelled) shows the list again: still the same file.
        d.get<QListWidget>("lbxInfo")->setCurrentRow(Field::Year - 1);
        d.action("mnuEdInfo")->trigger();
        QVERIFY2(info->item(Field::Path - 1)->text().endsWith(path), qPrintable(info->item(Field::Path - 1)->text()));
    }

    // Edit > Measure Loudness measures the entries without figures in the
    // background while the station plays, its progress and time left in the
    // status bar; the same command (now "Stop ...") stops it, and what was
    // measured stays.
    void measureLoudnessCommand()
    {
        Desk d;
        d.run(1);
        SongLibrary& lib = d.station->library();
        // The demo comes measured: its figures are taken away first.
        for (int i = 1; i <= lib.count(); ++i)
            for (int f = Field::Loudness; f <= Field::Segue; ++f)
                lib.setEntries(f, i, QString());
        const int total = int(UnmeasuredPaths(lib.entries()).size());
        QCOMPARE(total, lib.count());
        QAction* measure = d.action("mnuMeasure");
        auto* status = d.get<QLabel>("lblMeasure");
        QVERIFY(measure && status);
        QVERIFY(measure->isVisible() && measure->isEnabled());
        // What the status bar said after each result.
        QStringList said;
        connect(&d.station->measuring(), &LibraryMeasuring::progress, status,
                [&said, status] { said << status->text(); });
        measure->trigger();
        QVERIFY(d.station->measuring().running());
        QCOMPARE(status->text(), QString("Measuring loudness: 0 / %1").arg(total));
        QCOMPARE(measure->text(), QString("Stop Measuring Lo&udness"));
        QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), 60000);
        const QRegularExpression going(QString("^Measuring loudness: ([1-9]\\d*) / %1  \\(\\d\\d:\\d\\d left\\)$").arg(total));
        QVERIFY2(going.match(said.first()).hasMatch(), qPrintable(said.first()));
        // The playout goes on meanwhile.
        const int aired = lib.histList().count();
        d.run(240);
        QVERIFY(lib.histList().count() > aired);
        QTRY_VERIFY_WITH_TIMEOUT(!d.station->measuring().running(), 180000);
        const MeasureSummary& s = d.station->measuring().summary();
        QCOMPARE(s.measured + s.failed, total);
        QCOMPARE(status->text(), s.failed ? QString("Loudness measured: %1, not measured (see the warning log): %2").arg(s.measured).arg(s.failed)
                                          : QString("Loudness measured: %1").arg(total));
        QCOMPARE(measure->text(), QString("Measure Lo&udness"));
        QCOMPARE(UnmeasuredPaths(lib.entries()).size(), s.failed);
        QCOMPARE(said.size(), total);
        QVERIFY2(said.last().startsWith(QString("Measuring loudness: %1 / %1").arg(total)), qPrintable(said.last()));

        // Started and stopped at once: the entries left are for the next run.
        for (int i = 1; i <= lib.count(); ++i)
            lib.setEntries(Field::Loudness, i, QString());
        measure->trigger();
        measure->trigger();
        QCOMPARE(status->text(), QString("Stopping the measuring..."));
        QTRY_VERIFY_WITH_TIMEOUT(!d.station->measuring().running(), 60000);
        const int left = total - d.station->measuring().summary().done();
        QVERIFY(left > 0);
        QCOMPARE(status->text(), QString("Loudness measured: %1, stopped with entries left: %2")
                                     .arg(d.station->measuring().summary().measured).arg(left));
        QCOMPARE(measure->text(), QString("Measure Lo&udness"));
        QCOMPARE(UnmeasuredPaths(lib.entries()).size(), left);
    }

    // The force state the schedule sets shows on the Auto button, its menu
    // twin and the Force Auto menu, and goes when the schedule releases it.
    void forceStateFromTheSchedule()
    {
        Desk d;
        const QString schedule = d.station->paths().file("schedule.mrw");
        IniWrite(schedule, "14:02", "Format", QString("Daytime"), d.station->log());
        IniWrite(schedule, "14:02", "Force", QString("1"), d.station->log());
        IniWrite(schedule, "14:30", "Format", QString("Daytime"), d.station->log());
        d.run(1);
        d.get<QPushButton>("btnAuto")->click(); // Manual: the schedule forces Auto at its minute
        QVERIFY(!d.station->playout().AutoMode);
        d.run(125);
        QVERIFY(d.station->programming().ForceAuto());
        QVERIFY(d.station->playout().AutoMode);
        QVERIFY(!d.get<QPushButton>("btnAuto")->isEnabled());
        QVERIFY(!d.action("mnuBtn8")->isEnabled());
        QVERIFY(d.action("mnuForceAuto")->isChecked());
        d.run(30 * 60);
        QVERIFY(!d.station->programming().ForceAuto());
        QVERIFY(d.get<QPushButton>("btnAuto")->isEnabled());
        QVERIFY(d.action("mnuBtn8")->isEnabled());
        QVERIFY(!d.action("mnuForceAuto")->isChecked());
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
