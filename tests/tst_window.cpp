// The main window over the demo station, offscreen, on a virtual clock.
// With MERROWIN_SCREENSHOTS=DIR it also saves what the operator would see.

#include "core/clock.h"
#include "core/constants.h"
#include "core/station.h"
#include "library/listcommands.h"
#include "library/mainlist.h"
#include "library/songlibrary.h"
#include "playout/simulation.h"
#include "shell/demostation.h"
#include "deskrig.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>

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
        // A song the operator plays: sound again, and the alert goes.
        lib.cueList().insert(0, {lib.CueText(5), 5, {}});
        d.get<QListView>("lbxCue")->setCurrentIndex(d.get<QListView>("lbxCue")->model()->index(0, 0));
        d.get<QPushButton>("btnPlay")->click();
        d.run(4);
        QVERIFY(alert->isHidden());
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
