// The on-air screen over the demo station, offscreen, on a virtual clock:
// what plays next and when, the countdowns, rearranging the Cue List, the
// keys and the live-assist commands.

#include "core/inifile.h"
#include "deskrig.h"
#include "library/fields.h"
#include "library/listcommands.h"
#include "library/mainlist.h"
#include "library/songlibrary.h"
#include "playout/playout.h"
#include "speech/speech.h"
#include "shell/profiles.h"
#include "ui/cuelistview.h"
#include "ui/frmfiledialog.h"
#include "ui/frmplayers.h"
#include "ui/frmprofile.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QRegularExpression>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeView>
#include <QTest>

#include <map>

using namespace testutil;

namespace {

// The serials of the Cue List lines, top first.
QList<quint64> Serials(const ItemList& cue)
{
    QList<quint64> s;
    for (int row = 0; row < cue.count(); ++row)
        s << cue.item(row).serial;
    return s;
}

// Sends a mouse event to a list's viewport at the middle of `row`.
void Mouse(QListView* list, QEvent::Type type, int row, Qt::MouseButtons buttons)
{
    const QRect r = list->visualRect(list->model()->index(row, 0));
    const QPointF at = r.center();
    QMouseEvent e(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &e);
}

} // namespace

class TestOnAirScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The Cue List shows when each line goes on air; checked against when
    // the items really start. A prediction is judged when it was made while
    // the line was next (5 s or more before) or second with no talk below
    // it (20 s or more before), and no talk was being spoken: talks'
    // lengths, and how their music ends, are known only roughly.
    void airTimesMatchWhatAirs()
    {
        DeskRig d;
        d.run(8);
        QVERIFY(d.station->playout().AutoMode);
        auto* list = d.get<QListView>("lbxCue");
        const ItemList& cue = d.station->library().cueList();
        struct Seen
        {
            QDateTime made;
            QDateTime predicted;
            int depth; // 0: next, 1: second
        };
        std::map<quint64, QList<Seen>> predictions;
        QList<quint64> before = Serials(cue);
        int judged = 0;
        bool talkShown = false;
        const QDateTime end = d.clock.now().addSecs(900);
        while (d.clock.now() < end) {
            d.run(0.25);
            const QList<quint64> now = Serials(cue);
            // Lines gone from the list went on air now (no mode switch here).
            for (quint64 s : before) {
                if (now.contains(s) || !predictions.count(s))
                    continue;
                const QDateTime started = d.clock.now();
                for (const Seen& p : predictions[s]) {
                    const qint64 ahead = p.made.msecsTo(started);
                    if ((p.depth == 0 && ahead >= 5000) || (p.depth == 1 && ahead >= 20000)) {
                        QVERIFY2(std::abs(p.predicted.msecsTo(started)) <= 1000,
                                 qPrintable(QStringLiteral("predicted %1 at %3 (depth %4), started %2")
                                                .arg(p.predicted.toString("HH:mm:ss.zzz"), started.toString("HH:mm:ss.zzz"), p.made.toString("HH:mm:ss.zzz")).arg(p.depth)));
                        ++judged;
                    }
                }
                predictions.erase(s);
            }
            before = now;
            const int rows = list->model()->rowCount();
            QCOMPARE(rows, cue.count());
            for (int row = 0; row < rows; ++row) {
                const QModelIndex i = list->model()->index(row, 0);
                // The bottom line is marked as next in Auto mode, no other.
                QCOMPARE(i.data(CueListView::NextRole).toBool(), row == rows - 1);
                QVERIFY(i.data(CueListView::AirTimeRole).toDateTime().isValid());
                const QString text = i.data().toString();
                QVERIFY2(text.contains(i.data(CueListView::AirTimeRole).toDateTime().toString("HH:mm:ss")), qPrintable(text));
                if (cue.number(row) == 0 && cue.text(row).startsWith("talk")) {
                    QVERIFY2(text.contains("Talk: "), qPrintable(text));
                    talkShown = true;
                }
            }
            // While a talk is spoken its music's end is known only roughly.
            if (d.station->speech().Speaking)
                continue;
            const bool talkBelow = rows >= 1 && cue.number(rows - 1) == 0;
            for (int depth = 0; depth <= 1 && depth < rows; ++depth) {
                const int row = rows - 1 - depth;
                if (cue.number(row) == 0 || (depth == 1 && talkBelow))
                    continue;
                predictions[cue.item(row).serial] << Seen{
                    d.clock.now(), list->model()->index(row, 0).data(CueListView::AirTimeRole).toDateTime(), depth};
            }
        }
        QVERIFY2(judged >= 20, qPrintable(QString::number(judged)));
        QVERIFY(talkShown);
        // Manual mode: no times, no mark.
        d.get<QPushButton>("btnAuto")->click();
        d.run(1);
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            QVERIFY(!list->model()->index(row, 0).data(CueListView::NextRole).toBool());
            QVERIFY(!list->model()->index(row, 0).data(CueListView::AirTimeRole).toDateTime().isValid());
        }
    }

    // The large countdowns: time left of the item on air (warning colour in
    // its last seconds), time until the next scheduled event with its name.
    void countdowns()
    {
        DeskRig d; // 14:00 on a Monday: ads at :30, ids and the time talk at the hour
        d.run(8);
        auto* next = d.get<QLabel>("lblNextEvent");
        auto* left = d.get<QLabel>("lblTimeLeft");
        auto expectNext = [&](const QString& name, const QTime& at) {
            const int s = int(d.clock.now().time().secsTo(at));
            const QString shown = next->text();
            // Shown each second: up to a second behind.
            QVERIFY2(shown == name + "  " + MinSec(s) || shown == name + "  " + MinSec(s + 1), qPrintable(shown));
        };
        expectNext("Ads", QTime(14, 30));
        d.run(31 * 60);
        expectNext("Ids, Talk: time", QTime(15, 0));
        // Time left follows the player; red in the last seconds.
        Playout& p = d.station->playout();
        bool warned = false, calm = false;
        for (int i = 0; i < 600 && !(warned && calm); ++i) {
            d.run(0.5);
            const int on = p.playing[1] && p.playing[2] ? (p.position[1] <= p.position[2] ? 1 : 2) : (p.playing[1] ? 1 : 2);
            if (!p.playing[on])
                continue;
            QCOMPARE(left->text(), MinSec(p.remaining[on]));
            const bool red = left->styleSheet().contains("#c00000");
            QCOMPARE(red, p.remaining[on] <= std::max(WarnSeconds, p.talkoverEnd[on]));
            (red ? warned : calm) = true;
        }
        QVERIFY(warned && calm);
        // The text grows with the window and with the operator's factor,
        // which is kept with the window placement.
        const double small = left->font().pointSizeF();
        d.shot("onair-1024x768-auto");
        d.window->resize(1920, 1080);
        QCoreApplication::processEvents();
        d.shot("onair-1920x1080-auto");
        const double large = left->font().pointSizeF();
        QVERIFY2(large > small * 1.3, qPrintable(QStringLiteral("%1 %2").arg(small).arg(large)));
        d.action("mnuFontLarger")->trigger();
        QVERIFY(left->font().pointSizeF() > large * 1.1);
        QCOMPARE(IniRead(d.dir.filePath("merrowin.mrw"), "Position", "FontScale"), QString("1.15"));
        // At the largest factor in the smallest window the countdowns still
        // show whole: the next event's name gives way, never its time.
        d.window->resize(1024, 768);
        d.window->setFontScale(3.0);
        QCoreApplication::processEvents();
        d.run(1);
        QVERIFY2(QRegularExpression("  \\d\\d:\\d\\d$").match(next->text()).hasMatch(), qPrintable(next->text()));
        for (QLabel* l : {next, left})
            QVERIFY2(QFontMetrics(l->font()).horizontalAdvance(l->text()) <= l->width(),
                     qPrintable(l->objectName() + ": " + l->text()));
        d.shot("onair-1024x768-largest-text");
    }

    // Lines carried with the mouse change the order that plays and that is
    // saved; Delete removes the selected lines but an ad's.
    void rearrangingTheCueList()
    {
        DeskRig d;
        d.run(8);
        d.get<QPushButton>("btnAuto")->click(); // Manual: the Cue List is the operator's
        d.run(1);
        QVERIFY(!d.station->playout().AutoMode);
        auto* main = d.get<QListView>("lbxMain");
        auto* list = d.get<QListView>("lbxCue");
        const MainListModel& ml = d.station->lists().mainList();
        ItemList& cue = d.station->library().cueList();
        // Return in the Main List cues the selection.
        for (int row = 0; row < 3; ++row) {
            main->setCurrentIndex(main->model()->index(row, 0));
            QTest::keyClick(main, Qt::Key_Return);
        }
        QCOMPARE(cue.count(), 3);
        const int first = ml.number(0), third = ml.number(2);
        QCOMPARE(cue.number(2), first); // new lines go on top; the bottom plays first
        // Drag the top line (the third cued) down to the bottom.
        Mouse(list, QEvent::MouseButtonPress, 0, Qt::LeftButton);
        Mouse(list, QEvent::MouseMove, 1, Qt::LeftButton);
        Mouse(list, QEvent::MouseMove, 2, Qt::LeftButton);
        Mouse(list, QEvent::MouseButtonRelease, 2, Qt::NoButton);
        QCOMPARE(cue.number(2), third);
        QCOMPARE(cue.number(1), first);
        d.shot("onair-1024x768-manual");
        // Let go outside the list: nothing moves.
        Mouse(list, QEvent::MouseButtonPress, 0, Qt::LeftButton);
        Mouse(list, QEvent::MouseMove, 1, Qt::LeftButton);
        {
            const QPointF outside(-40, 5);
            QMouseEvent e(QEvent::MouseButtonRelease, outside, list->viewport()->mapToGlobal(outside), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(list->viewport(), &e);
        }
        QCOMPARE(cue.number(2), third);
        QCOMPARE(cue.number(1), first);
        d.station->library().setRestartPending(true);
        d.station->library().SonglistSave();
        const QStringList saved = QString::fromUtf8(readFile(d.dir.filePath("cuelist.mrw"))).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(saved.size(), 3);
        QVERIFY(saved[2].startsWith(d.station->library().Entries(Field::Path, third) + "\t"));
        QVERIFY(saved[1].startsWith(d.station->library().Entries(Field::Path, first) + "\t"));
        d.station->library().setRestartPending(false);
        // Delete: an ad line stays, the song goes.
        ListItem ad;
        ad.number = first;
        ad.text = cue.text(1);
        ad.cueInfo = {"Ad", QString(), QString()};
        cue.insert(0, ad);
        list->selectionModel()->clearSelection();
        for (int row : {0, 3})
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(cue.count(), 3);
        QCOMPARE(cue.cueInfo(1, 0), QString("Ad"));
        QVERIFY(cue.number(2) != third);
        QVERIFY(logTexts(d.station->log().fileFor("log")).filter("Removed from the Cue List").size() == 1);
    }

    // Play, Fade and Cut are offered in Manual mode only, Next in Auto mode
    // only; each has its key; Next starts the next line now.
    void liveAssistKeys()
    {
        DeskRig d;
        d.run(8);
        QApplication::setActiveWindow(d.window.get());
        Playout& p = d.station->playout();
        QVERIFY(p.AutoMode);
        for (const char* name : {"btnPlay", "btnFade", "btnCut"})
            QVERIFY2(!d.get<QPushButton>(name)->isEnabled(), name);
        for (const char* name : {"mnuBtn5", "mnuBtn6", "mnuBtn7"})
            QVERIFY2(!d.action(name)->isEnabled(), name);
        QVERIFY(d.get<QPushButton>("btnNext")->isEnabled());
        d.run(20);
        const ItemList& cue = d.station->library().cueList();
        const ItemList& hist = d.station->library().histList();
        // A song is next (a talk at the bottom would be spoken or passed over).
        for (int i = 0; i < 400 && (cue.count() == 0 || cue.number(cue.count() - 1) == 0); ++i)
            d.run(1);
        const int nextEntry = cue.number(cue.count() - 1);
        QVERIFY(nextEntry > 0);
        const QString asRun = d.station->log().fileFor("log");
        QTest::keyClick(d.window.get(), Qt::Key_F9);
        d.run(2);
        QCOMPARE(hist.number(0), nextEntry);
        QCOMPARE(logTexts(asRun).filter("Next: ").size(), 1);
        // F8: Manual; now Play, Fade and Cut act and Next does not.
        QTest::keyClick(d.window.get(), Qt::Key_F8);
        QVERIFY(!p.AutoMode);
        d.run(1);
        for (const char* name : {"btnPlay", "btnFade", "btnCut"})
            QVERIFY2(d.get<QPushButton>(name)->isEnabled(), name);
        QVERIFY(!d.get<QPushButton>("btnNext")->isEnabled());
        QVERIFY(!p.btnNext_Click());
        // F7 cuts what plays.
        QTest::keyClick(d.window.get(), Qt::Key_F7);
        d.run(1);
        QVERIFY(!p.playing[1] && !p.playing[2]);
        // Ctrl+F opens the search with the cursor in it.
        QTest::keyClick(d.window.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(d.get<QFrame>("frameSearch")->isVisible());
        QCOMPARE(QApplication::focusWidget(), d.get<QWidget>("tbxSearch"));
        // The keys are listed in Help, and shown beside their menu items.
        d.action("mnuShortcuts")->trigger();
        QCOMPARE(d.prompter.said.size(), 1);
        for (const char* key : {"F5", "F6", "F7", "F8", "F9", "Ctrl+F5", "Ctrl+F", "Return", "Delete"})
            QVERIFY2(d.prompter.said.first().contains(key), key);
        QCOMPARE(d.action("mnuBtn5")->shortcut(), QKeySequence(Qt::Key_F5));
    }

    // Moving through the Main List with the keys shows each line in the
    // Song Info List, so Edit Info edits the line shown.
    void keyboardMovementShowsTheLine()
    {
        DeskRig d;
        d.run(8);
        auto* main = d.get<QListView>("lbxMain");
        auto* info = d.get<QListWidget>("lbxInfo");
        main->setFocus();
        main->setCurrentIndex(main->model()->index(0, 0));
        QTest::keyClick(main, Qt::Key_Down);
        QTest::keyClick(main, Qt::Key_Down);
        QCOMPARE(main->currentIndex().row(), 2);
        const QStringList expected = d.station->lists().InfoLines(d.station->lists().mainList().number(2));
        QCOMPARE(info->count(), expected.size());
        for (int i = 0; i < info->count(); ++i)
            QCOMPARE(info->item(i)->text(), expected[i]);
    }

    // The Players window shows each instance as the tick saw it and
    // restarts one (asking first when it plays); the second player shows
    // what it plays and how long it has left.
    void playersWindowAndSecondPlayer()
    {
        DeskRig d;
        d.run(8);
        d.action("mnuTogWa")->trigger();
        auto* players = d.window->findChild<FrmPlayers*>();
        QVERIFY(players && players->isVisible());
        QTableWidget* table = players->table();
        QCOMPARE(table->rowCount(), 4);
        Playout& p = d.station->playout();
        const int on = p.playing[1] ? 1 : 2;
        QVERIFY(p.playing[on]);
        players->refresh();
        QCOMPARE(table->item(on - 1, 1)->text(), QString("Playing"));
        QCOMPARE(table->item(on - 1, 2)->text(), QFileInfo(d.station->playerTable().NowPlayingFile[on]).fileName());
        QCOMPARE(table->item(on - 1, 3)->text(), MinSec(p.position[on]) + " / " + MinSec(p.TrackTime[on]));
        QCOMPARE(table->item(3, 1)->text(), QString("Stopped"));
        // A playing instance: asked first; "no" leaves it alone.
        const QString warnings = d.station->log().fileFor("warning");
        d.prompter.yes = false;
        players->findChild<QPushButton*>(QStringLiteral("cmdRestartPlayer%1").arg(on - 1))->click();
        QCOMPARE(d.prompter.asked.size(), 1);
        QVERIFY(logTexts(warnings).filter("restarted by the operator").isEmpty());
        // The identification player, idle: restarted at once.
        players->findChild<QPushButton*>("cmdRestartPlayer2")->click();
        QCOMPARE(d.prompter.asked.size(), 1);
        QCOMPARE(logTexts(warnings).filter("Player wa3 restarted by the operator").size(), 1);
        d.run(1);
        QVERIFY(p.playerStates().at(2).status != -1);
        // The second player plays the Main List line selected.
        auto* main = d.get<QListView>("lbxMain");
        main->setCurrentIndex(main->model()->index(10, 0));
        const int entry = d.station->lists().mainList().number(10);
        d.get<QPushButton>("cmd2ndPlyr0")->click();
        d.run(3);
        const QString shown = d.get<QLabel>("lblPlyr2Time")->text();
        const QString title = d.station->library().Entries(Field::Artist, entry) + " - "
                              + d.station->library().Entries(Field::Song, entry);
        QVERIFY2(shown.startsWith(title + "   ") && shown.contains("   -"), qPrintable(shown));
        players->refresh();
        QCOMPARE(table->item(3, 1)->text(), QString("Playing"));
    }

    // The Actions menu names the mode switch as its button does; the second
    // sort button sorts by song from the start; German shows the date, the
    // title on air and the player's device name in German at once.
    void captionsFollowModeAndLanguage()
    {
        DeskRig d;
        d.run(8);
        d.get<QPushButton>("btnAuto")->click();
        QCOMPARE(d.action("mnuBtn8")->text(), QString("Change to Auto"));
        d.get<QPushButton>("btnAuto")->click();
        QCOMPARE(d.action("mnuBtn8")->text(), QString("Change to Manual"));
        QCOMPARE(d.get<QPushButton>("btnSort2")->text(), QString("Sort By Song"));
        d.get<QPushButton>("btnSort2")->click();
        QCOMPARE(d.station->lists().sortField(), int(Field::Song));
        d.run(2);
        const QString onAir = d.window->windowTitle();
        QVERIFY(onAir.contains(" ["));
        d.window->LangChoice("Deutsch");
        QCOMPARE(d.get<QLabel>("lblDate")->text(), QString("Montag, 4. Mai 2026"));
        QCOMPARE(d.window->windowTitle().mid(d.window->windowTitle().indexOf(" [")), onAir.mid(onAir.indexOf(" [")));
        auto* message = d.get<QPlainTextEdit>("tbxMessage");
        QVERIFY2(message->toPlainText().startsWith("Es läuft:"), qPrintable(message->toPlainText()));
        QCOMPARE(d.station->language().LangText("Autoselect device"), QString("Gerät automatisch wählen"));
        d.window->resize(1920, 1080);
        d.get<QPushButton>("btnAuto")->click();
        d.run(1);
        d.shot("onair-1920x1080-manual-Deutsch");
    }

    // The file chooser: every audio type ticked (a WAV library is seen at
    // once), a path box, a folder reached with the keys is listed, and the
    // delete button stands apart and asks.
    void fileChooser()
    {
        DeskRig d;
        d.run(2);
        FrmFileDialog dialog(*d.station, FrmFileDialog::Mode::AddToEntries);
        dialog.show();
        auto* types = dialog.findChild<QListWidget*>("lbxTypes");
        for (int i = 0; i < types->count(); ++i)
            QCOMPARE(types->item(i)->isSelected(), types->item(i)->text() != "*.cda");
        const QString music = d.dir.filePath("music");
        auto* path = dialog.findChild<QLineEdit*>("tbxPath");
        path->setText(music);
        QTest::keyClick(path, Qt::Key_Return);
        QCOMPARE(dialog.folder(), music);
        QVERIFY(dialog.items().size() > 40); // the demo's WAV files, nothing ticked by hand
        path->setText(d.dir.filePath("nowhere"));
        QTest::keyClick(path, Qt::Key_Return);
        QCOMPARE(dialog.folder(), music);
        QCOMPARE(path->text(), music);
        QVERIFY(d.prompter.said.last().startsWith("No such folder"));
        // The keys move to the parent folder: listed once they rest.
        auto* tree = dialog.findChild<QTreeView*>("dirList");
        tree->setCurrentIndex(tree->currentIndex().parent());
        QTRY_COMPARE(dialog.folder(), d.dir.path());
        auto* kill = dialog.findChild<QPushButton*>("cmdDel");
        QCOMPARE(kill->text(), QString("Delete From Disk..."));
        QVERIFY(kill->parentWidget()->layout() != nullptr);
        d.prompter.yes = false;
        kill->click(); // nothing selected: said so, nothing asked
        QCOMPARE(d.prompter.said.last(), QString("No file selected"));
        QVERIFY(d.prompter.asked.isEmpty());
        dialog.findChild<QPushButton*>("cmdSel1")->click(); // all
        kill->click();
        QCOMPARE(d.prompter.asked.size(), 1);
        QVERIFY(d.prompter.asked.last().startsWith("Are you sure?"));
        QVERIFY(QFileInfo::exists(ItemPath(dialog.items().first(), dialog.folder()))); // "no": all kept
    }

    // Profiles: saved, loaded and deleted, each said in the status line; a
    // deletion asks first and takes only the profile's own folder.
    void profilesSaveLoadDelete()
    {
        DeskRig d;
        d.run(2);
        d.action("mnuProfile")->trigger();
        FrmProfile& panel = *d.window->profileWindow();
        // What aired since the song list was last saved goes into the profile.
        d.station->library().setEntries(Field::LastTime, 1, "2026-05-04 14:00:01");
        panel.saveBox()->setCurrentText("Evening");
        panel.cmdProfSaveOK_Click();
        QCOMPARE(d.window->statusBar()->currentMessage(), QString("Profile saved: Evening"));
        QCOMPARE(panel.saveBox()->currentText(), QString("Evening"));
        QVERIFY(readFile(d.station->profiles().folder() + "/Evening/songlist.mrw").contains("2026-05-04 14:00:01"));
        panel.loadBox()->setCurrentText("Evening");
        panel.cmdProfLoadOK_Click();
        QCOMPARE(d.window->statusBar()->currentMessage(), QString("Profile loaded: Evening"));
        const QString folder = d.station->profiles().folder() + "/Evening";
        QVERIFY(QFileInfo(folder).isDir());
        d.prompter.yes = false;
        panel.loadBox()->setCurrentText("Evening");
        panel.cmdProfDelete_Click();
        QVERIFY(QFileInfo(folder).isDir());
        d.prompter.yes = true;
        panel.cmdProfDelete_Click();
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(d.dir.filePath("merrowin.mrw")));
        QCOMPARE(d.window->statusBar()->currentMessage(), QString("Profile deleted: Evening"));
        QVERIFY(!d.station->profiles().list().contains("Evening"));
        // A name that leaves the profiles folder is refused.
        QString message;
        QVERIFY(!d.station->profiles().remove("..", &message));
        QVERIFY(QFileInfo::exists(d.station->profiles().folder()));
    }

    // Main List columns: shown through the Show menu, kept in the settings,
    // sorted by a click on their header; each line shows its entry's values.
    void mainListColumns()
    {
        DeskRig d;
        d.run(2);
        auto* header = d.window->findChild<QHeaderView*>("hdrMain");
        QVERIFY(header);
        QVERIFY(header->isSectionHidden(2));
        d.action("mnuColumn2")->trigger(); // category
        d.action("mnuColumn1")->trigger(); // length
        QVERIFY(!header->isSectionHidden(1) && !header->isSectionHidden(2) && header->isSectionHidden(3));
        QCOMPARE(IniRead(d.dir.filePath("merrowin.mrw"), "Position", "MainColumns"), QString("1,1,0"));
        // Sorted by category: the categories of the lines in order.
        QCoreApplication::processEvents();
        const int x = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        QCOMPARE(d.station->lists().sortField(), int(Field::Category));
        const MainListModel& ml = d.station->lists().mainList();
        for (int row = 1; row < ml.count(); ++row)
            QVERIFY(d.station->library().Entries(Field::Category, ml.number(row - 1)).compare(
                        d.station->library().Entries(Field::Category, ml.number(row)), Qt::CaseInsensitive) <= 0);
        d.shot("mainlist-columns");
        // A new window over the same station shows the same columns.
        FrmMain again(*d.station);
        again.restorePlacement();
        auto* header2 = again.findChild<QHeaderView*>("hdrMain");
        QVERIFY(!header2->isSectionHidden(1) && !header2->isSectionHidden(2) && header2->isSectionHidden(3));
        QVERIFY(qobject_cast<QAction*>(again.control("mnuColumn2"))->isChecked());
    }

    // Every key shown beside a menu item reaches that item (Manual mode,
    // where all of them but Next act).
    void everyShortcutReachesItsCommand_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("Play") << "mnuBtn5" << QKeySequence(Qt::Key_F5);
        QTest::newRow("Fade") << "mnuBtn6" << QKeySequence(Qt::Key_F6);
        QTest::newRow("Cut") << "mnuBtn7" << QKeySequence(Qt::Key_F7);
        QTest::newRow("Auto/Manual") << "mnuBtn8" << QKeySequence(Qt::Key_F8);
        QTest::newRow("Play 2nd") << "mnu2Play0" << QKeySequence(Qt::CTRL | Qt::Key_F5);
        QTest::newRow("Pause 2nd") << "mnu2Play1" << QKeySequence(Qt::CTRL | Qt::Key_F6);
        QTest::newRow("Stop 2nd") << "mnu2Play2" << QKeySequence(Qt::CTRL | Qt::Key_F7);
        QTest::newRow("Search") << "mnuSearch" << QKeySequence(Qt::CTRL | Qt::Key_F);
        QTest::newRow("Larger Text") << "mnuFontLarger" << QKeySequence(Qt::CTRL | Qt::Key_Plus);
        QTest::newRow("Smaller Text") << "mnuFontSmaller" << QKeySequence(Qt::CTRL | Qt::Key_Minus);
    }
    void everyShortcutReachesItsCommand()
    {
        QFETCH(QString, action);
        QFETCH(QKeySequence, key);
        DeskRig d;
        d.run(8);
        d.get<QPushButton>("btnAuto")->click();
        d.run(1);
        QApplication::setActiveWindow(d.window.get());
        QAction* a = d.get<QAction>(action);
        QCOMPARE(a->shortcut(), key);
        QVERIFY(a->isEnabled());
        int triggered = 0;
        connect(a, &QAction::triggered, this, [&] { ++triggered; });
        QTest::keySequence(d.window.get(), key);
        QCOMPARE(triggered, 1);
    }

    // No menu offers the same underlined letter twice, in either language.
    void menusHaveNoDuplicateMnemonics()
    {
        DeskRig d;
        d.run(8);
        for (const char* language : {"English", "Deutsch"}) {
            d.window->LangChoice(language);
            d.run(1);
            d.shot(QStringLiteral("onair-1024x768-auto-") + language);
            QList<QWidget*> menus{d.window->menuBar()};
            for (QMenu* m : d.window->menuBar()->findChildren<QMenu*>())
                menus << m;
            for (QWidget* m : menus) {
                QHash<QChar, QString> taken;
                for (QAction* a : m->actions()) {
                    const QString text = a->text();
                    const qsizetype at = text.indexOf(QRegularExpression("&[^&]"));
                    if (at < 0)
                        continue;
                    const QChar letter = text.at(at + 1).toLower();
                    QVERIFY2(!taken.contains(letter), qPrintable(QStringLiteral("%1: \"%2\" and \"%3\"")
                                                                     .arg(language, taken.value(letter), text)));
                    taken.insert(letter, text);
                }
            }
        }
    }
};

QTEST_MAIN(TestOnAirScreen)
#include "tst_onairscreen.moc"
