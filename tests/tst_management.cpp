// The station management windows and their logic: options, lock-down,
// shutting down, profiles, the restart warning and the speaker panel.

#include "core/clock.h"
#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/password.h"
#include "core/prompter.h"
#include "core/sysinfo.h"
#include "player/playersetup.h"
#include "library/fields.h"
#include "library/listcommands.h"
#include "platform/power.h"
#include "shell/demostation.h"
#include "speech/simulatedspeech.h"
#include "station/simulation.h"
#include "station/station.h"
#include "deskrig.h"
#include "ui/frmeditins.h"
#include "ui/frmfiledialog.h"
#include "ui/frmsched.h"
#include "ui/frmgenopt.h"
#include "ui/frmmain.h"
#include "ui/frmprofile.h"
#include "ui/frmrestart.h"
#include "ui/frmspeakers.h"
#include "ui/keyfilter.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace testutil;

namespace {

// Takes the request and answers when the test says.
struct FakePower : Power
{
    // Counts shutDown requests: one confirmed menu command must reach the system exactly once, and
    // a declined one not at all.
    int calls = 0;
    // Holds the restart flag of the latest request, so the test can tell Restart Computer (true)
    // from Shut Down (false).
    bool restart = false;
    // Holds the callback without calling it. The station stays in its pending state until the test
    // calls answer(accepted, reason). Before any shutDown call it is empty.
    Done answer;
    // Never calls done itself, so the test can check what the station does between sending the
    // request and getting the system's reply.
    void shutDown(bool r, Done done) override
    {
        ++calls;
        restart = r;
        answer = std::move(done);
    }
};

// Counts the station as on air when either of the players "wa1" and "wa2" reports the value 1 from
// WaIsPlaying.
bool MusicPlays(Station& s)
{
    return s.players().WaIsPlaying("wa1") == 1 || s.players().WaIsPlaying("wa2") == 1;
}

// Runs `then` on the modal dialog that the next call opens (none: null),
// then closes that dialog.
void OnModalDialog(QObject* context, std::function<void(QDialog*)> then)
{
    // A zero-delay single shot runs at the first event-loop turn after this call returns. When the
    // next call opens a modal dialog, that turn happens inside the dialog's own loop, so
    // activeModalWidget is that dialog. When no dialog opens, the turn comes at the test's
    // processEvents and the callback gets null.
    QTimer::singleShot(0, context, [then = std::move(then)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // The callback runs before reject, so it can read or fill the dialog while it is still
        // open.
        then(dialog);
        // Rejecting ends the modal loop. Without it, the call that opened the dialog would never
        // return and the test would hang.
        if (dialog)
            dialog->reject();
    });
}

// Takes the same steps as an operator: the menu handler shows the password frame, the text goes
// into txtPass, then OK is pressed. cmdPassOK_Click reads the field, so the text has to be set
// first.
void Unlock(DeskRig& d, const QString& password)
{
    d.window->mnuEditEnabled_Click();
    qobject_cast<QLineEdit*>(d.window->control("txtPass"))->setText(password);
    d.window->cmdPassOK_Click();
}

// The demo station a second into its first minute.
struct Desk : DeskRig
{
    // An empty password leaves the desk in edit mode. A PasswordHash locks it from the start, as
    // emptyPasswordStaysInEditMode and passwordLocksAndUnlocks show.
    explicit Desk(const QString& password = QString())
        : DeskRig(password)
    {
        run(1);
    }
};

} // namespace

class TestManagement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The options window checks its input when editing ends, writes on OK both to the station's
    // constants and to the settings file, and takes its captions from the language chosen when it
    // is built.
    void optionsDialog()
    {
        Desk d;
        FrmGenOpt dialog(*d.station);
        dialog.show();
        QLineEdit* hours = dialog.box(GeneralOptions::rowOf("ArtistNoRepeatTime"));
        hours->setFocus();
        hours->selectAll();
        // Any typing enables Apply, even text that is not a number.
        QTest::keyClicks(hours, "abc");
        QVERIFY(dialog.findChild<QPushButton*>("cmdApply")->isEnabled());
        // Ending the edit replaces the non-numeric "abc" with "1".
        Q_EMIT hours->editingFinished();
        QCOMPARE(hours->text(), QString("1"));
        QLineEdit* volume = dialog.box(GeneralOptions::rowOf("MusicVolHi"));
        // Both the text and the textEdited signal are set, because setText alone does not send
        // textEdited the way typing does.
        volume->setText("50");
        Q_EMIT volume->textEdited("50");
        // The row for the password key "sw" is masked.
        QCOMPARE(dialog.box(GeneralOptions::rowOf("sw"))->echoMode(), QLineEdit::Password);
        d.shot(&dialog, "options-english");
        dialog.findChild<QPushButton*>("cmdOK")->click();
        // After OK the test expects MusicVolHi to be 128 in memory and in the settings file, not
        // the 50 typed into the box.
        QCOMPARE(d.station->constants().MusicVolHi, 128);
        QCOMPARE(IniRead(d.station->paths().settingsFile(), "Constants", "MusicVolHi"), QString("128"));
        // Switching the language affects windows built afterwards; the German dialog is a new
        // FrmGenOpt.
        d.window->LangChoice("Deutsch");
        FrmGenOpt german(*d.station);
        german.show();
        QCOMPARE(german.windowTitle(), QString("Allgemeine Optionen von Merrowin"));
        d.shot(&german, "options-deutsch");
    }

    void emptyPasswordStaysInEditMode()
    {
        // With no password set, the station starts unlocked: Edit Enable is hidden, Delete is
        // shown and the window is not full screen.
        Desk d;
        QVERIFY(d.station->editMode());
        QVERIFY(!d.action("mnuEditEnabled")->isVisible());
        QVERIFY(d.action("mnuDelete")->isVisible());
        QVERIFY(!d.window->isFullScreen());
    }

    void passwordLocksAndUnlocks()
    {
        // A stored hash locks the desk at start: it is not in edit mode, it is full screen and
        // Delete is hidden.
        Desk d(PasswordHash("Secret"));
        QVERIFY(!d.station->editMode());
        QVERIFY(d.window->isFullScreen());
        QVERIFY(!d.action("mnuDelete")->isVisible());
        QCOMPARE(d.action("mnuEditEnabled")->text(), QString("&Edit Enable"));
        QCOMPARE(d.station->lists().InfoLines(1).size(), 16);
        d.shot(d.window.get(), "locked-english");
        // A wrong password: no message, still locked, the frame closed.
        d.window->mnuEditEnabled_Click();
        qobject_cast<QLineEdit*>(d.window->control("txtPass"))->setText("wrong");
        d.window->cmdPassOK_Click();
        QVERIFY(!d.station->editMode());
        QVERIFY(d.prompter.said.isEmpty());
        QVERIFY(!qobject_cast<QWidget*>(d.window->control("framePass"))->isVisible());
        QVERIFY(qobject_cast<QLineEdit*>(d.window->control("txtPass"))->text().isEmpty());
        // The right one, in other letters.
        d.window->mnuEditEnabled_Click();
        // Matching ignores letter case: "sEcReT" unlocks a hash made from "Secret".
        qobject_cast<QLineEdit*>(d.window->control("txtPass"))->setText("sEcReT");
        d.window->cmdPassOK_Click();
        QVERIFY(d.station->editMode());
        QVERIFY(d.action("mnuDelete")->isVisible());
        QCOMPARE(d.action("mnuEditEnabled")->text(), QString("&Edit Disable"));
        QCOMPARE(d.station->lists().InfoLines(1).size(), 28);
        // Five minutes without a menu: locked again.
        d.run(290);
        QVERIFY(d.station->editMode());
        d.run(15);
        QVERIFY(!d.station->editMode());
    }

    // Locked, only playing and viewing are offered: every command that
    // edits, opens a settings window or writes a file is hidden and cannot
    // be run any other way; the password stays out of reach.
    void lockedOffersPlayingAndViewingOnly()
    {
        Desk d(PasswordHash("Secret"));
        QVERIFY(!d.station->editMode());
        // The allowed set. Any visible named action outside it fails the test with its name.
        const QSet<QString> offered = {
            "mnuFile", "mnuRestartMenu", "mnuRestart", "mnuExWinMenu", "mnuExWin0", "mnuExWin1",
            "mnuEdit", "mnuSelAll", "mnuDeadSelect",
            "mnuShow", "mnuShowAll", "mnuShowInvert", "mnuShowSel", "mnuShowDoubles", "mnuSearch",
            "mnuActions", "mnuBtn1", "mnuBtn2", "mnuBtn3", "mnuBtn4", "mnuBtn5", "mnuBtn6", "mnuBtn7", "mnuBtn8",
            "mnuNext", "mnu2Play0", "mnu2Play1", "mnu2Play2", "mnuPlayDisk",
            "mnuOptions", "mnuEditEnabled", "mnuHelp", "mnuAbout", "mnuShortcuts"};
        QStringList shown;
        // Walks the menu tree depth first. A hidden action is skipped together with its submenu,
        // because nothing inside a hidden menu can be reached. Separators are skipped because they
        // have no name worth checking.
        std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
            for (QAction* a : actions) {
                if (!a->isVisible())
                    continue;
                if (!a->isSeparator())
                    shown << a->objectName();
                if (a->menu())
                    walk(a->menu()->actions());
            }
        };
        walk(d.window->menuBar()->actions());
        for (const QString& name : shown)
            QVERIFY2(offered.contains(name), qPrintable(name + " is offered while locked"));
        // These two checks keep the walk from passing with nothing in it: the unlock item and the
        // last action button must be among the visible actions.
        QVERIFY(shown.contains("mnuEditEnabled"));
        QVERIFY(shown.contains("mnuBtn8"));

        // Hidden commands do nothing even when reached some other way.
        const QStringList hidden = {"mnuGenOpt", "mnuSpeakers", "mnuProfile", "mnuEditSchedule", "mnuEditList0",
                                    "mnuEditList1", "mnuEditList2", "mnuAdd", "mnuChForm", "mnuExport0",
                                    "mnuColor1", "mnuLangChoice1", "mnuLog", "mnuMute", "mnuShowTool",
                                    "mnuMeasure"};
        // A byte snapshot of the settings file. It is compared after every hidden action has been
        // triggered, to show that none of them wrote to it.
        const QByteArray settings = readFile(d.station->paths().settingsFile());
        for (const QString& name : hidden) {
            QAction* a = d.action(qPrintable(name));
            // The action must be disabled as well as hidden. A null action also fails here, so a
            // renamed action cannot slip through.
            QVERIFY2(a && !a->isEnabled(), qPrintable(name));
            QString opened;
            // Armed before trigger. If trigger opens a modal dialog, its name is recorded and the
            // dialog closed; if not, processEvents below runs the callback with null and opened
            // stays empty.
            OnModalDialog(this, [&](QDialog* dialog) { opened = dialog ? dialog->objectName() : QString(); });
            a->trigger();
            QCoreApplication::processEvents();
            QVERIFY2(opened.isEmpty(), qPrintable(name + " opened " + opened));
            // No top-level window other than the main one may become visible. The About window is
            // the one allowed exception.
            for (QWidget* w : QApplication::topLevelWidgets())
                QVERIFY2(w == d.window.get() || !w->isVisible() || w->objectName() == "frmAbout",
                         qPrintable(name + " showed " + w->objectName()));
        }
        QCOMPARE(readFile(d.station->paths().settingsFile()), settings);
        QVERIFY(!d.get<QComboBox>("cboFrmtChg")->isVisible());
        // Measure Loudness writes the song list: not while locked.
        QVERIFY(!d.station->measuring().running());
        QVERIFY(d.get<QLabel>("lblMeasure")->text().isEmpty());
        // Calling the handler directly gets past the disabled action; the measuring must still not
        // start.
        d.window->mnuMeasure_Click();
        QVERIFY(!d.station->measuring().running());

        // Play From Disk stays, without its delete and update buttons.
        FrmFileDialog play(*d.station, FrmFileDialog::Mode::PlayFromDisk);
        play.show();
        QVERIFY(!play.findChild<QPushButton*>("cmdDel")->isVisible());
        QVERIFY(!play.findChild<QPushButton*>("cmdUpdate")->isVisible());
        QVERIFY(play.findChild<QPushButton*>("cmdPlay0")->isVisible());

        // Unlocked, everything is back.
        Unlock(d, "secret");
        QVERIFY(d.station->editMode());
        for (const QString& name : hidden)
            QVERIFY2(d.action(qPrintable(name))->isEnabled(), qPrintable(name));
        QVERIFY(d.action("mnuGenOpt")->isVisible());
    }

    // Double-clicking the format label changes the format only in edit mode.
    void formatLabel_data()
    {
        // Each row builds its own Desk, locked or not, and double-clicks the format label on it.
        QTest::addColumn<bool>("locked");
        QTest::newRow("edit mode") << false;
        QTest::newRow("locked") << true;
    }

    void formatLabel()
    {
        QFETCH(bool, locked);
        Desk d(locked ? PasswordHash("Secret") : QString());
        QCOMPARE(d.station->editMode(), !locked);
        // A real double click on lblFormat shows cboFrmtChg only in edit mode.
        QTest::mouseDClick(d.get<QWidget>("lblFormat"), Qt::LeftButton);
        QCOMPARE(d.get<QComboBox>("cboFrmtChg")->isVisible(), !locked);
        // Hides the chooser again at the end of each row.
        d.window->hideFormatChooser();
    }

    // A password that is set is changed only by someone who knows it.
    void changingThePasswordAsksForTheCurrentOne_data()
    {
        // An empty string means no password set, so the desk starts unlocked and nothing is asked.
        QTest::addColumn<QString>("current"); // the password set ("": none)
        // Answers the fake prompter gives, in order. An empty list is the cancelled case: no
        // answer is given.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("changed");
        QTest::newRow("none set: not asked") << "" << QStringList{} << true;
        QTest::newRow("cancelled") << "Secret" << QStringList{} << false;
        QTest::newRow("wrong") << "Secret" << QStringList{"guess"} << false;
        QTest::newRow("right, other case") << "Secret" << QStringList{"SECRET"} << true;
    }

    void changingThePasswordAsksForTheCurrentOne()
    {
        QFETCH(QString, current);
        QFETCH(QStringList, answers);
        QFETCH(bool, changed);
        // A set password is entered first, because the options window is only reachable in edit
        // mode.
        Desk d(current.isEmpty() ? QString() : PasswordHash(current));
        if (!current.isEmpty())
            Unlock(d, current);
        QVERIFY(d.station->editMode());
        d.prompter.answers = answers;
        FrmGenOpt dialog(*d.station, d.window.get());
        dialog.show();
        QLineEdit* password = dialog.box(GeneralOptions::rowOf("sw"));
        QLineEdit* ad = dialog.box(GeneralOptions::rowOf("Ad"));
        password->setFocus();
        password->selectAll();
        // Typing after selectAll replaces the box contents, so the new password is "Opensesame"
        // and Ad becomes "Spot".
        QTest::keyClicks(password, "Opensesame");
        ad->setFocus();
        ad->selectAll();
        QTest::keyClicks(ad, "Spot");
        dialog.findChild<QPushButton*>("cmdOK")->click();
        // The current password is asked for once, and only when one was set.
        QCOMPARE(d.prompter.asked.size(), current.isEmpty() ? 0 : 1);
        const QString stored = IniRead(d.station->paths().settingsFile(), "Constants", "sw");
        // The check uses lowercase "opensesame" against a password typed as "Opensesame", again
        // relying on case being ignored. The value in memory and the one in the file must agree.
        QCOMPARE(PasswordMatches(d.station->constants().sw, "opensesame"), changed);
        QCOMPARE(PasswordMatches(stored, "opensesame"), changed);
        // When the change is refused, the old password still matches the stored value; when it
        // goes through, the old one no longer does.
        if (!current.isEmpty())
            QCOMPARE(PasswordMatches(stored, current), !changed);
        if (!changed)
            QVERIFY(d.prompter.said.last().contains("not changed"));
        // Refusing the password change does not stop the other edits in the same dialog from being
        // applied.
        QCOMPARE(d.station->constants().Ad, QString("Spot")); // the rest applied
    }

    // The bypass that was: locked, the options cannot be opened, so no new
    // password can be set and used to unlock.
    void noWayRoundThePassword()
    {
        Desk d(PasswordHash("Secret"));
        QString opened;
        // If the options window ever opened while locked, this handler would type "mine" as the
        // password and press OK. opened staying empty shows the window never opened.
        OnModalDialog(this, [&](QDialog* dialog) {
            if (!dialog)
                return;
            opened = dialog->objectName();
            if (auto* options = qobject_cast<FrmGenOpt*>(dialog)) {
                options->box(GeneralOptions::rowOf("sw"))->setText("mine");
                Q_EMIT options->box(GeneralOptions::rowOf("sw"))->textEdited("mine");
                options->findChild<QPushButton*>("cmdOK")->click();
            }
        });
        d.window->mnuGenOpt_Click();
        QCoreApplication::processEvents();
        QVERIFY(opened.isEmpty());
        // The password the handler tried to set does not unlock the desk, and the stored hash
        // still matches "secret".
        Unlock(d, "mine");
        QVERIFY(!d.station->editMode());
        QVERIFY(PasswordMatches(d.station->constants().sw, "secret"));
    }

    // Work in a dialog keeps the station from locking itself; when it does
    // lock, the dialogs that edit close (as if cancelled) and nothing is
    // left hidden behind the full-screen window.
    void autoLockAndOpenDialogs()
    {
        Desk d(PasswordHash("Secret"));
        Unlock(d, "Secret");
        QVERIFY(d.station->editMode());
        // open() shows the window as modal but returns at once, so the test keeps running the
        // clock while the window is up.
        FrmSched sched(*d.station, d.window.get());
        sched.open();
        QVERIFY(sched.isModal() && sched.isVisible());
        // The speaker panel is opened too, to check below that the lock closes it.
        d.action("mnuSpeakers")->trigger();
        QVERIFY(d.window->speakerWindow()->isVisible());
        auto* minutes = sched.findChild<QListWidget*>("lbxTime");
        // Each simulated minute ends with a key press in the schedule's minute list. The gaps stay
        // under five minutes, so eight minutes in total pass without locking.
        for (int i = 0; i < 8; ++i) { // eight minutes of work in the editor
            d.run(60);
            QTest::keyClick(minutes, Qt::Key_Down);
        }
        QVERIFY(d.station->editMode());
        QVERIFY(sched.isVisible());
        // The restart warning shows when the station locks: it stays.
        FrmRestart warning(d.station->language(), d.window.get());
        warning.findChild<QTimer*>()->stop();
        warning.open();
        // 310 seconds without input passes the five minutes. The lock then rejects the schedule
        // editor, hides the speaker panel and makes the window full screen, but leaves the restart
        // warning modal on top.
        d.run(310); // nobody at work
        QVERIFY(!d.station->editMode());
        QVERIFY(d.window->isFullScreen());
        QVERIFY(!sched.isVisible());
        QCOMPARE(sched.result(), int(QDialog::Rejected));
        QVERIFY(!d.window->speakerWindow()->isVisible());
        QVERIFY(warning.isVisible());
        QVERIFY(QApplication::activeModalWidget() == &warning);
    }

    // The window manager's own commands (iconify, leave the full screen) do
    // not take a locked station off the screen: it comes straight back.
    void aLockedWindowComesBack()
    {
        Desk d(PasswordHash("Secret"));
        QVERIFY(d.window->isFullScreen());
        // The window state changes through events, so QTRY_VERIFY polls until the window comes
        // back from minimized, then checks it is full screen again.
        d.window->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(!d.window->isMinimized());
        QVERIFY(d.window->isFullScreen());
        d.window->setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(d.window->isFullScreen());
        // Unlocked, the operator's iconify holds.
        Unlock(d, "Secret");
        d.window->setWindowState(Qt::WindowMinimized);
        // Waits 50 ms, giving an unwanted restore time to happen; when unlocked, the window must
        // still be minimized afterwards.
        QTest::qWait(50);
        QVERIFY(d.window->isMinimized());
    }

    // Back from the lock, the window has the place it had, on the screen.
    void unlockRestoresTheWindowOnTheScreen()
    {
        Desk d(PasswordHash("Secret"));
        QVERIFY(d.window->isFullScreen());
        // The screen's usable area, taken while locked. After unlocking, the whole window must lie
        // inside it.
        const QRect screen = d.window->screen()->availableGeometry();
        Unlock(d, "Secret");
        QVERIFY(!d.window->isFullScreen());
        QVERIFY2(screen.contains(d.window->geometry()),
                 qPrintable(QString("%1,%2 %3x%4").arg(d.window->x()).arg(d.window->y())
                                .arg(d.window->width()).arg(d.window->height())));
        // The test size is the minimum size hint plus 40 px of height. The check below makes sure
        // it fits the screen with room left over.
        const QSize size = d.window->minimumSizeHint() + QSize(0, 40);
        QVERIFY(size.width() + 8 <= screen.width() && size.height() + 60 < screen.height());
        // The window is placed 4 px from the screen's right edge and 30 px down. Example: a usable
        // area 1920 wide at x 0 with a width of 800 gives x = 1920 − 800 − 4 = 1116.
        const QRect normal(screen.topLeft() + QPoint(screen.width() - size.width() - 4, 30), size);
        d.window->setGeometry(normal);
        QCOMPARE(d.window->geometry(), normal);
        // Triggering the unlock item while in edit mode locks the desk and makes the window full
        // screen.
        d.action("mnuEditEnabled")->trigger(); // lock
        QVERIFY(d.window->isFullScreen());
        // Saved while locked: the normal place, not the screen.
        const WindowPlacement p = d.window->placement();
        // The stored placement is in units fifteen times the pixel values, as the division shows;
        // a left edge at 1116 px is stored as 16740. It must hold the normal place, not the
        // full-screen one.
        QCOMPARE(QRect(int(p.left / 15), int(p.top / 15), int(p.width / 15), int(p.height / 15)), normal);
        Unlock(d, "Secret");
        QCOMPARE(d.window->geometry(), normal);
    }

    // A locked window refuses to be closed by hand, but a stop by signal
    // (the system shutting down, Ctrl+C) still ends the program in order.
    void lockedStationStopsOnSignal()
    {
        // The child station needs mpv to go on air, so without mpv the test is skipped rather than
        // failed.
        if (QStandardPaths::findExecutable("mpv").isEmpty())
            QSKIP("mpv is not installed");
        QTemporaryDir dir;
        QString error;
        QVERIFY2(MakeDemoStation(dir.path(), &error), qPrintable(error));
        SystemClock clock;
        Log log(clock, dir.path());
        // Writing the password hash into the new station's settings makes the child process start
        // locked.
        IniWrite(dir.filePath("merrowin.mrw"), "Constants", "sw", PasswordHash("Secret"), log);
        QProcess station;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the child run with no display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        station.setProcessEnvironment(env);
        station.setProcessChannelMode(QProcess::MergedChannels);
        station.start(MERROWIN, {"--station", dir.path()});
        QVERIFY(station.waitForStarted());
        const QString asRun = log.fileFor("log");
        // Waits up to 60 s for "Auto Mode" in the as-run log, which shows the child is running
        // locked and on air.
        QTRY_VERIFY_WITH_TIMEOUT(logTexts(asRun).contains("Auto Mode"), 60000); // locked and on air
        // On Unix, terminate sends SIGTERM. The child must exit by itself with code 0 within 30 s.
        station.terminate();
        QVERIFY2(station.waitForFinished(30000), "a locked station ignored SIGTERM");
        QCOMPARE(station.exitCode(), 0);
        // An orderly end writes the "End Merrowin version" warning line, and it must be written
        // exactly once.
        QVERIFY(logTexts(log.fileFor("warning")).filter("End Merrowin version").size() == 1);
    }

    // Control+Alt+Delete reaches the system and is logged once per press,
    // wherever in the window it is pressed.
    void ctrlAltDelLoggedOncePerPress()
    {
        Desk d(PasswordHash("Secret"));
        // Counts logged warnings equal to "CTRL + ALT + DEL". The counter goes up once for each
        // separate press.
        auto count = [&] { return d.warnings().count("CTRL + ALT + DEL"); };
        QWidget* deep = d.get<QWidget>("lbxHist");
        // Pressed on a list deep in the window, and below on another list, to show the logging
        // does not depend on which widget has focus.
        QTest::keyClick(deep, Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(count(), 1);
        QTest::keyClick(d.get<QWidget>("lbxInfo"), Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(count(), 2);
        // Held down: one line.
        QTest::keyPress(deep, Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier);
        // The final argument marks this event as an auto-repeat. A held key sends such repeats,
        // and they must not add more lines.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier, QString(), true);
        QApplication::sendEvent(deep, &repeat);
        QTest::keyRelease(deep, Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(count(), 3);
        // Blocked keys stay blocked (and logged once).
        QTest::keyClick(deep, Qt::Key_F4, Qt::AltModifier);
        QCOMPARE(d.warnings().count("ALT + F4"), 1);
    }

    // The log switch writes its own lines: off while it still can, on once
    // it can again.
    void logMenuWritesItsLines()
    {
        Desk d;
        QAction* log = d.action("mnuLog");
        // Logging starts on. Turning it off writes "Turn off log" as its last line, while it still
        // can.
        QVERIFY(log->isChecked());
        log->trigger();
        QVERIFY(!log->isChecked());
        QCOMPARE(d.warnings().last(), QString("Turn off log"));
        // IniRead returns the given default "absent" when the key is missing, so after switching
        // off, ProdLog is not in the settings file.
        QCOMPARE(IniRead(d.station->paths().settingsFile(), "Constants", "ProdLog", "absent"), QString("absent"));
        // Written while the log is off, so this line must not appear once logging is back on.
        d.station->log().LogWarning("not written while off");
        log->trigger();
        QVERIFY(log->isChecked());
        const QStringList lines = d.warnings();
        QCOMPARE(lines.last(), QString("Turn on log"));
        QVERIFY(!lines.contains("not written while off"));
        // Switching back on writes "Turn on log" and stores ProdLog as "1".
        QCOMPARE(IniRead(d.station->paths().settingsFile(), "Constants", "ProdLog"), QString("1"));
    }

    // A device plugged in since the start appears in the options (listed in
    // the background, and again with Refresh) and the second player can use it.
    void outputDevicesListedAfresh()
    {
        Desk d;
        // Fake device listing. The script below prints this file, and the options window reads its
        // output as if it came from the player program.
        const QString listing = d.dir.filePath("devices.txt");
        writeFile(listing, "List of detected audio devices:\n  'auto' (Autoselect device)\n"
                           "  'alsa/default' (Default (ALSA))\n");
        const QString lister = d.dir.filePath("fake-mpv");
        writeFile(lister, ("#!/bin/sh\ncat '" + listing + "'\n").toUtf8());
        // The script must be executable for the station to run it as its player program.
        QFile::setPermissions(lister, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        d.station->setPlayerProgram(lister);
        FrmGenOpt dialog(*d.station, d.window.get());
        dialog.show();
        auto* devices = dialog.findChild<QComboBox*>("comDevOut");
        auto* refresh = dialog.findChild<QPushButton*>("cmdDevRefresh");
        // Listing runs in the background. Refresh stays disabled until it finishes, and
        // QTRY_COMPARE waits for the two devices to appear.
        QVERIFY(!refresh->isEnabled()); // listing under way, the window free meanwhile
        QTRY_COMPARE(devices->count(), 2);
        QVERIFY(refresh->isEnabled());
        // A third device is added to the listing. Refresh runs the script again, and the list
        // grows to three with the new device's description last.
        writeFile(listing, readFile(listing) + "  'alsa/usb-desk' (USB Desk)\n");
        refresh->click();
        QTRY_COMPARE(devices->count(), 3);
        QCOMPARE(devices->itemText(2), QString("USB Desk"));
        devices->setCurrentIndex(2);
        // activated is sent by hand because setCurrentIndex alone does not send it the way a
        // user's choice does.
        Q_EMIT devices->activated(2);
        dialog.findChild<QPushButton*>("cmdOK")->click();
        // On OK the second player's device is the chosen one, and the station's device list
        // includes it.
        QCOMPARE(d.station->constants().cfg_dev2, Cfg2FromIdentifier(DeviceIdentifier("alsa/usb-desk")));
        QVERIFY(std::any_of(d.station->devices().cbegin(), d.station->devices().cend(),
                            [](const AudioDevice& a) { return a.name == "alsa/usb-desk"; }));
    }

    // "Mute On Force Auto" mutes the line input as heard: its playback
    // switch (the capture switch only picks what is recorded). The card is
    // an ALSA control plugin standing in for card 0.
    void forceAutoMutesTheLineInput_data()
    {
        QTest::addColumn<QString>("controls");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QString>("warning");
        // The number of matching warnings after forcing and then releasing: 0 when all goes well,
        // 2 when the mixer cannot be read either time, 1 when the write was refused only on
        // forcing.
        QTest::addColumn<int>("released"); // warnings once forced and released again
        QTest::newRow("line input") << "Line Out Playback Switch,Line Playback Switch,Line Capture Switch"
                                    << false << "" << 0;
        QTest::newRow("no line input") << "Master Playback Switch,Line Out Playback Switch" << false
                                       << "Couldn't read mixer status" << 2;
        QTest::newRow("line input without a mute") << "Line Capture Switch" << false << "Couldn't read mixer status"
                                                   << 2;
        // Releasing finds the switch on already: nothing to write.
        QTest::newRow("switch refused") << "Line Playback Switch" << true << "Couldn't set mute control" << 1;
    }

    void forceAutoMutesTheLineInput()
    {
        QFETCH(QString, controls);
        QFETCH(bool, refuse);
        QFETCH(QString, warning);
        QFETCH(int, released);
        QTemporaryDir alsa;
        const QString state = alsa.filePath("mixer.state");
        const QString config = alsa.filePath("alsa.conf");
        // The ALSA config loads the system config, declares a control type from the plugin library
        // named by FAKE_MIXER, and overrides hw so card 0 uses that plugin with the row's state
        // file, control names and fail flag.
        writeFile(config, QString("</usr/share/alsa/alsa.conf>\n"
                                  "ctl_type.mrwfake { lib \"%1\" }\n"
                                  "ctl.!hw {\n  @args [ CARD ]\n  @args.CARD { type string default \"0\" }\n"
                                  "  type mrwfake\n  state \"%2\"\n  controls \"%3\"\n  fail %4\n}\n")
                              .arg(FAKE_MIXER, state, controls, refuse ? "true" : "false")
                              .toUtf8());
        // Saves the previous value so it can be restored at the end. An empty saved value means
        // the variable is unset again, not set to an empty string.
        const QByteArray before = qgetenv("ALSA_CONFIG_PATH");
        qputenv("ALSA_CONFIG_PATH", config.toUtf8());
        // Reads the fake card's state file as name=value lines. A line with no '=' or nothing
        // before it is skipped.
        auto switches = [&] {
            QMap<QString, QString> values;
            for (const QByteArray& line : readFile(state).split('\n'))
                if (const int eq = line.indexOf('='); eq > 0)
                    values.insert(QString(line.left(eq)), QString(line.mid(eq + 1)));
            return values;
        };
        Desk d;
        // Mute On Force Auto has to be on before forcing, or forcing would not touch the mixer.
        d.action("mnuMute")->trigger();
        QVERIFY(d.station->constants().MuteOnForce);
        d.action("mnuForceAuto")->trigger();
        QVERIFY(d.action("mnuForceAuto")->isChecked());
        if (warning.isEmpty()) {
            // Only the line's playback switch is set to 0. The capture switch and the line-out
            // switch must stay on; value returns "1" for a control the card lacks.
            QCOMPARE(switches().value("Line Playback Switch"), QString("0"));
            QCOMPARE(switches().value("Line Capture Switch", "1"), QString("1"));
            QCOMPARE(switches().value("Line Out Playback Switch", "1"), QString("1"));
        } else {
            QCOMPARE(d.warnings().count(warning), 1);
        }
        d.action("mnuForceAuto")->trigger();
        if (warning.isEmpty()) {
            // Releasing turns the playback switch back on without any read failure.
            QCOMPARE(switches().value("Line Playback Switch"), QString("1"));
            QVERIFY(!d.warnings().contains("Couldn't read mixer status"));
        } else {
            // In the refused row only the forcing write fails. Releasing finds the switch already
            // on and writes nothing, so the warning count stays at 1.
            QCOMPARE(d.warnings().count(warning), released);
        }
        qputenv("ALSA_CONFIG_PATH", before);
        if (before.isEmpty())
            qunsetenv("ALSA_CONFIG_PATH");
    }

    void lockedKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("alt f4") << int(Qt::Key_F4) << int(Qt::AltModifier) << "ALT + F4" << true;
        QTest::newRow("alt tab") << int(Qt::Key_Tab) << int(Qt::AltModifier) << "ALT + TAB" << true;
        QTest::newRow("ctrl esc") << int(Qt::Key_Escape) << int(Qt::ControlModifier) << "CTRL + ESC" << true;
        QTest::newRow("alt esc") << int(Qt::Key_Escape) << int(Qt::AltModifier) << "ALT + ESC" << true;
        QTest::newRow("windows") << int(Qt::Key_Super_L) << 0 << "Windows buttons" << true;
        QTest::newRow("ctrl alt del") << int(Qt::Key_Delete) << int(Qt::ControlModifier | Qt::AltModifier)
                                      << "CTRL + ALT + DEL" << false;
        QTest::newRow("plain a") << int(Qt::Key_A) << 0 << "" << false;
    }

    void lockedKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, warning);
        QFETCH(bool, blocked);
        // A virtual clock at a fixed moment gives the log a date. Logging is switched on so
        // warnings reach the file.
        VirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        QTemporaryDir dir;
        Log log(clock, dir.path());
        log.setEnabled(true);
        bool locked = true;
        // The filter asks the lambda each time whether the desk is locked, so changing locked
        // below changes its behaviour without building a new filter.
        KeyFilter filter(log, [&] { return locked; });
        QObject target;
        QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        // Returning true means the event was taken and does not reach the target. Ctrl+Alt+Del and
        // plain keys pass even when locked.
        QCOMPARE(filter.eventFilter(&target, &e), blocked);
        const QStringList logged = logTexts(log.fileFor("warning"));
        // value(0) gives an empty string when nothing was logged, which is what the plain key row
        // expects.
        QCOMPARE(logged.value(0), warning);
        // In edit mode every key goes through.
        locked = false;
        QVERIFY(!filter.eventFilter(&target, &e));
    }

    // Shut Down / Restart Computer: asked first; the players stop only once
    // the system took the request; a refusal keeps the station on air and
    // says why.
    void shutDownAndRestart_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("restart declined") << "mnuExWin1" << false << false;
        QTest::newRow("shut down accepted") << "mnuExWin0" << true << true;
        QTest::newRow("restart accepted") << "mnuExWin1" << true << true;
        QTest::newRow("shut down refused") << "mnuExWin0" << true << false;
    }

    void shutDownAndRestart()
    {
        QFETCH(QString, item);
        QFETCH(bool, confirmed);
        QFETCH(bool, accepted);
        // Item names ending in '1' are Restart Computer (mnuExWin1); mnuExWin0 is Shut Down.
        const bool restart = item.endsWith('1');
        const QString logged = restart ? "Restart Windows" : "Exit Windows";
        Desk d;
        FakePower power;
        // The fake power replaces the system's, so no real shutdown or restart happens.
        d.station->setPower(&power);
        // 30 simulated seconds get music playing before the command is given.
        d.run(30);
        QVERIFY(MusicPlays(*d.station));
        // The prompter's yes answers the confirmation question. Declining must leave power
        // untouched, log nothing and keep playing.
        d.prompter.yes = confirmed;
        d.action(qPrintable(item))->trigger();
        QCOMPARE(d.prompter.asked.size(), 1);
        if (!confirmed) {
            QCOMPARE(power.calls, 0);
            QVERIFY(!d.warnings().contains(logged));
            QVERIFY(MusicPlays(*d.station));
            QVERIFY(d.window->isVisible());
            return;
        }
        QCOMPARE(power.calls, 1);
        QCOMPARE(power.restart, restart);
        QVERIFY(d.warnings().contains(logged));
        // Until the system answers, the station plays on.
        d.run(2);
        QVERIFY(MusicPlays(*d.station));
        // Gives the reply. Acceptance stops the players and hides the window; a refusal gives the
        // reason "Access denied".
        power.answer(accepted, accepted ? QString() : QString("Access denied"));
        if (accepted) {
            QVERIFY(!MusicPlays(*d.station));
            QVERIFY(!d.window->isVisible());
            return;
        }
        QVERIFY(MusicPlays(*d.station));
        QVERIFY(d.window->isVisible());
        QVERIFY(d.prompter.said.last().contains("Access denied"));
        // The refusal is told to the operator and logged with its reason, and playing goes on for
        // at least 30 more seconds.
        QVERIFY(d.warnings().contains("The computer could not be shut down or restarted: Access denied"));
        d.run(30);
        QVERIFY(MusicPlays(*d.station));
    }

    // systemctl's exit status decides, never just that it could be started.
    void systemctlExitStatus_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("error");
        QTest::newRow("power off") << false << "exit 0" << true << "";
        QTest::newRow("reboot") << true << "exit 0" << true << "";
        // The message written to stderr is expected as the reason for a nonzero exit.
        QTest::newRow("refused") << false << "echo 'Access denied' >&2; exit 1" << false << "Access denied";
        // A failure with no message is reported by its exit status, here 4.
        QTest::newRow("silent failure") << true << "exit 4" << false << "exit status 4";
        // An empty script writes no file, so the program cannot be started at all.
        QTest::newRow("missing") << false << "" << false << "cannot run";
    }

    void systemctlExitStatus()
    {
        QFETCH(bool, restart);
        QFETCH(QString, script);
        QFETCH(bool, accepted);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString program = dir.filePath("systemctl");
        if (!script.isEmpty()) {
            // The fake systemctl writes its arguments to a file, then runs the row's script, so
            // the test can check both the command line and the result.
            writeFile(program, ("#!/bin/sh\necho \"$@\" > '" + dir.filePath("args") + "'\n" + script + "\n").toUtf8());
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        SystemdPower power(program);
        std::optional<std::pair<bool, QString>> answer;
        power.shutDown(restart, [&](bool ok, const QString& why) { answer = std::pair{ok, why}; });
        // The callback is not called before shutDown returns. QTRY_VERIFY then waits for the
        // process to finish and the reply to arrive.
        QVERIFY(!answer); // never waited for
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->first, accepted);
        QVERIFY2(answer->second.contains(error), qPrintable(answer->second));
        if (!script.isEmpty())
            QCOMPARE(readFile(dir.filePath("args")).trimmed(), QByteArray(restart ? "reboot" : "poweroff"));
    }

    void profiles()
    {
        Desk d;
        Profiles& p = d.station->profiles();
        QString message;
        // A name of spaces only is refused, and no profile folder gets any entry.
        QVERIFY(!p.save("   ", &message)); // blank: nothing
        QVERIFY(!QDir(p.folder()).exists() || p.list().isEmpty());
        // Characters that cannot go in a name become underscores. "Night: \"Jazz\"?" keeps its
        // letters and the space; ':' , both quotes and '?' each become '_', giving "Night_
        // _Jazz__".
        QVERIFY(p.save("Night: \"Jazz\"?", &message));
        QCOMPARE(p.list(), QStringList{"Night_ _Jazz__"});
        QVERIFY(QFile::exists(p.folder() + "/Night_ _Jazz__/formats.mrw"));
        // ".." is refused both for saving and loading, and the message says it cannot be the name.
        QVERIFY(!p.save("..", &message));
        QVERIFY(message.contains("cannot be the name"));
        QVERIFY(!p.load("..", &message));
        // Loading replaces the profile's files; the others stay.
        QFile::remove(p.folder() + "/Night_ _Jazz__/talk.mrw");
        writeFile(d.dir.filePath("talk.mrw"), "[talk x]\r\n0=kept\r\n");
        writeFile(d.dir.filePath("formats.mrw"), "[Changed]\r\n0=all\r\n");
        FrmProfile& panel = *d.window->profileWindow();
        panel.showPanel();
        panel.loadBox()->setCurrentText("Night_ _Jazz__");
        panel.cmdProfLoadOK_Click();
        QVERIFY(readFile(d.dir.filePath("talk.mrw")).contains("kept"));
        QVERIFY(!readFile(d.dir.filePath("formats.mrw")).contains("Changed"));
        // After loading, the save box shows the loaded profile's name, and the main list holds the
        // profile's songs (over 40).
        QCOMPARE(panel.saveBox()->currentText(), QString("Night_ _Jazz__"));
        QVERIFY(d.station->lists().mainList().count() > 40);
        d.shot(&panel, "profiles-english");
        d.window->LangChoice("Deutsch");
        FrmProfile german(*d.station);
        german.showPanel();
        QCOMPARE(german.findChild<QPushButton*>("cmdProfClose")->text(), QString("Schließen"));
        d.shot(&german, "profiles-deutsch");
        // A profile names no player program: the station's own stays.
        const QString settings = d.dir.filePath("merrowin.mrw");
        // The profile's WinampPath points elsewhere, but loading keeps the station's "/usr/bin" in
        // its own settings.
        IniWrite(p.folder() + "/Night_ _Jazz__/merrowin.mrw", "Winamp", "WinampPath", "/media/stick/evil", d.station->log());
        IniWrite(settings, "Winamp", "WinampPath", "/usr/bin", d.station->log());
        QVERIFY(p.load("Night_ _Jazz__", &message));
        QCOMPARE(IniRead(settings, "Winamp", "WinampPath"), QString("/usr/bin"));
        // A profile whose song list is empty or gone is not loaded: the
        // station's own list, its History and its settings stay.
        const QByteArray songs = readFile(d.dir.filePath("songlist.mrw"));
        const QByteArray history = readFile(d.dir.filePath("histlist.mrw"));
        QVERIFY(p.save("Empty", &message));
        // An empty song list makes the load fail, even though the profile's settings would change
        // FadeTime to 17.
        writeFile(p.folder() + "/Empty/songlist.mrw", "");
        IniWrite(p.folder() + "/Empty/merrowin.mrw", "Constants", "FadeTime", "17", d.station->log());
        QVERIFY(!p.load("Empty", &message));
        // The message ends in the profile's name, after text in the window's language.
        QVERIFY2(message.endsWith(": Empty"), qPrintable(message)); // said in the window's language
        QFile::remove(p.folder() + "/Empty/songlist.mrw");
        QVERIFY(!p.load("Empty", &message));
        QCOMPARE(readFile(d.dir.filePath("songlist.mrw")), songs);
        QCOMPARE(readFile(d.dir.filePath("histlist.mrw")), history);
        QVERIFY(IniRead(settings, "Constants", "FadeTime") != "17");
        // A copy that cannot be made is reported.
        writeFile(p.folder() + "/blocked", "a file where the folder would go");
        QVERIFY(!p.save("blocked", &message));
        QVERIFY(!message.isEmpty());
    }

    // A profile with its own song list: the Cue and History lines stay on
    // their files (the list numbers its entries its own way), and a line
    // whose file the profile lacks is dropped, never played as another.
    void profileLoadKeepsTheListsOnTheirFiles()
    {
        Desk d;
        // 90 simulated seconds in Auto mode fill the Cue List and play some songs into History.
        d.run(90); // Auto mode fills the Cue List; some songs have played
        SongLibrary& lib = d.station->library();
        // Gives each list row as its file's path from the library. A row with no positive number
        // is a text line and is shown as "text: " plus its text.
        auto paths = [&](ItemList& list) {
            QStringList out;
            for (int row = 0; row < list.count(); ++row)
                out << (list.number(row) > 0 ? lib.Entries(Field::Path, list.number(row)) : "text: " + list.text(row));
            return out;
        };
        const QStringList cue = paths(lib.cueList());
        const QStringList hist = paths(lib.histList());
        QVERIFY(lib.cueList().count() >= 3 && lib.histList().count() >= 1);
        QString message;
        Profiles& p = d.station->profiles();
        QVERIFY(p.save("Other", &message));
        // The profile's list lacks its first entry (every number shifts) and
        // the file of one cued line.
        int row = 0;
        // Finds the first cue row that refers to a library entry. The check below makes sure it is
        // not the list's last row.
        while (lib.cueList().number(row) < 1)
            ++row;
        QVERIFY(row < lib.cueList().count() - 1);
        const QString gone = lib.Entries(Field::Path, lib.cueList().number(row));
        const QString first = lib.Entries(Field::Path, 1);
        QVERIFY(!gone.isEmpty() && gone != first);
        const QString list = p.folder() + "/Other/songlist.mrw";
        QStringList kept;
        // Lines holding the first entry's path or the chosen cued path are dropped. With the first
        // entry gone, every number after it shifts down by one.
        for (const QString& line : QString::fromUtf8(readFile(list)).split("\r\n", Qt::SkipEmptyParts))
            if (!line.contains(gone) && !line.contains(first))
                kept << line;
        writeFile(list, crlf(kept));
        // The loaded library is expected to hold two entries fewer.
        const int entries = lib.count();
        // A talk already rendered names the lines as they were: it is
        // rendered again from the loaded list (and speakers).
        Speech& speech = d.station->speech();
        // SpeakGenerated is set to the opposite of Speaking. If nothing is being spoken, it starts
        // true, and loading must clear it so the talk is rendered again.
        const bool wasSpeaking = speech.Speaking;
        speech.SpeakGenerated = !wasSpeaking;

        FrmProfile& panel = *d.window->profileWindow();
        panel.showPanel();
        panel.loadBox()->setCurrentText("Other");
        panel.cmdProfLoadOK_Click();
        QCOMPARE(lib.count(), entries - 2);
        QVERIFY(wasSpeaking || !speech.SpeakGenerated);
        // Expected lists: the same paths in the same order with the two dropped files removed, so
        // no line now refers to a different file.
        QStringList cueAfter = cue;
        cueAfter.removeAll(gone);
        cueAfter.removeAll(first);
        QStringList histAfter = hist;
        histAfter.removeAll(gone);
        histAfter.removeAll(first);
        QCOMPARE(paths(lib.cueList()), cueAfter);
        QCOMPARE(paths(lib.histList()), histAfter);
        // Each cued row's text must match the CueText for its new number.
        for (int row = 0; row < lib.cueList().count(); ++row)
            if (lib.cueList().number(row) > 0)
                QCOMPARE(lib.cueList().text(row), lib.CueText(lib.cueList().number(row)));
        // What airs next is the file that was cued.
        QString next;
        // Takes the last file row of the expected Cue List as the one that airs next, skipping
        // text lines.
        for (qsizetype i = cueAfter.size() - 1; i >= 0 && next.isEmpty(); --i)
            if (!cueAfter[i].startsWith("text: "))
                next = cueAfter[i];
        QVERIFY(!next.isEmpty());
        const QString* playing = d.station->playerTable().NowPlayingFile;
        // Players 1 to 3 are checked. Within 600 simulated seconds one of them must play that
        // exact file.
        auto onAir = [&] { return playing[1] == next || playing[2] == next || playing[3] == next; };
        for (int second = 0; second < 600 && !onAir(); ++second)
            d.run(1);
        QVERIFY2(onAir(), qPrintable(next));
    }

    // A profile's speakers, language and colours take effect at once, and
    // the old speakers are not saved over the loaded file at exit.
    void profileLoadBringsSpeakersLanguageAndColours()
    {
        Desk d;
        QString message;
        Profiles& p = d.station->profiles();
        QVERIFY(p.save("Night", &message));
        const QString folder = p.folder() + "/Night/";
        // The profile's speakers file holds one speaker in section "nl" with pitch 30.
        writeFile(folder + "speakers.mrw", crlf({"[nl]", "FirstName=Nina", "Pitch=30"}));
        Log log(d.clock, d.dir.path());
        // The language is stored as lowercase "deutsch" and is expected to come back as "Deutsch".
        IniWrite(folder + "merrowin.mrw", "Constants", "UserLanguage", "deutsch", log);
        // DisplayColors 0 in the profile must switch the colour choice from mnuColor1 to mnuColor0
        // as soon as it loads.
        IniWrite(folder + "merrowin.mrw", "Constants", "DisplayColors", "0", log);
        QVERIFY(d.action("mnuColor1")->isChecked());
        FrmProfile& panel = *d.window->profileWindow();
        panel.showPanel();
        panel.loadBox()->setCurrentText("Night");
        panel.cmdProfLoadOK_Click();
        Speech& speech = d.station->speech();

        // The loaded speaker shows as "01: Nina" both in speech and in the speaker panel's list.
        QCOMPARE(speech.SpeakerList, QStringList{"01: Nina"});
        QCOMPARE(speech.speakerVoice(1), QString("nl"));
        QCOMPARE(speech.Spkr[1]->pitch(), 30);
        d.action("mnuSpeakers")->trigger();
        QCOMPARE(d.window->speakerWindow()->findChild<QListWidget*>("lbxSpk")->item(0)->text(), QString("01: Nina"));
        QCOMPARE(d.action("mnuSpeakers")->text(), QString("S&precher..."));
        QCOMPARE(d.station->language().language(), QString("Deutsch"));
        QVERIFY(d.action("mnuColor0")->isChecked());
        QVERIFY(!d.action("mnuColor1")->isChecked());
        d.shot("profile-loaded");
        // Saving the speakers as at exit writes the loaded set, so the file keeps only the "nl"
        // section.
        speech.SpkrSaveIni(); // as at exit
        QCOMPARE(IniSectionNames(d.dir.filePath("speakers.mrw")), QStringList{"nl"});
        QCOMPARE(IniRead(d.dir.filePath("speakers.mrw"), "nl", "FirstName"), QString("Nina"));
    }

    // Window titles, the About box's version line, the tag popup and the
    // profile messages come in the chosen language (found in any case).
    void captionsFollowTheLanguage()
    {
        Desk d;
        // A language file whose strings carry a "-T" mark or a German word, so the test can tell
        // translated captions from English ones.
        writeFile(d.dir.filePath("Test.mwl"),
                  crlf({"[Strings]", "Profiles=Profile-T", "Speakers=Sprecher-T", "Version=Fassung", "Title=Titel",
                        "Artist=Kunstler", "There is no profile=Kein Profil",
                        "cannot be the name of a profile.=ist kein Profilname."}));
        // The choice "TEST" finds Test.mwl regardless of case, and the language is reported as
        // "Test".
        d.window->LangChoice("TEST");
        QCOMPARE(d.station->language().language(), QString("Test"));
        QCOMPARE(d.window->profileWindow()->windowTitle(), QString("Profile-T"));
        QCOMPARE(d.window->speakerWindow()->windowTitle(), QString("Sprecher-T"));
        d.window->showAbout();
        auto* version = d.window->findChild<QLabel*>("lblVersion");
        QCOMPARE(version->text(), "Fassung " + d.station->version().programVersion);
        QString message;
        // Profile messages are built from translated pieces: "There is no profile" plus the quoted
        // name, and the quoted name plus the name rule.
        QVERIFY(!d.station->profiles().load("Nowhere", &message));
        QCOMPARE(message, QString("Kein Profil \"Nowhere\"."));
        QVERIFY(!d.station->profiles().save("..", &message));
        QCOMPARE(message, QString("\"..\" ist kein Profilname."));
        FrmFileDialog files(*d.station, FrmFileDialog::Mode::AddToEntries);
        files.show();
        files.setFolder(d.dir.filePath("music"));
        files.findChild<QListWidget*>("lbxTypes")->findItems("*.wav", Qt::MatchExactly).first()->setSelected(true);
        files.cmdIncl_Click(false);
        auto* tree = files.findChild<QTreeWidget*>("filListBox");
        QVERIFY(tree->topLevelItemCount() > 0);
        tree->setCurrentItem(tree->topLevelItem(0));
        Q_EMIT tree->itemDoubleClicked(tree->topLevelItem(0), 0);
        auto* popup = files.findChild<QLabel*>("frmId3");
        QVERIFY(popup);
        QVERIFY(popup->text().startsWith("Titel: "));
        QVERIFY(popup->text().contains("\nKunstler: "));
        // Album has no entry in Test.mwl, so that label stays in English.
        QVERIFY(popup->text().contains("\nAlbum: ")); // no translation: English
        // And back.
        d.window->LangChoice("English");
        QCOMPARE(d.window->profileWindow()->windowTitle(), QString("Profiles"));
        QCOMPARE(version->text(), "Version " + d.station->version().programVersion);
    }

    void restartCountdown()
    {
        Desk d;
        FrmRestart dialog(d.station->language());
        auto* button = dialog.findChild<QPushButton*>("cmdRestart");
        // The countdown starts at 10.
        QCOMPARE(button->text(), QString("Restart Now (10)"));
        d.shot(&dialog, "restart-english");
        // After 109 ticks the button shows 0 and nothing is chosen yet; the 110th tick chooses to
        // restart.
        for (int i = 0; i < 109; ++i)
            dialog.TimerRestart_Timer();
        QCOMPARE(button->text(), QString("Restart Now (0)"));
        QVERIFY(!dialog.restartChosen());
        dialog.TimerRestart_Timer();
        QVERIFY(dialog.restartChosen());
        d.window->LangChoice("Deutsch");
        FrmRestart german(d.station->language());
        QCOMPARE(german.findChild<QPushButton*>("cmdRestart")->text(), QString("Jetzt neu starten (10)"));
        d.shot(&german, "restart-deutsch");
        // Cancel keeps the station running.
        FrmRestart cancelled(d.station->language());
        // Cancel leaves restartChosen false.
        cancelled.findChild<QPushButton*>("cmdCancelRestart")->click();
        QVERIFY(!cancelled.restartChosen());
    }

    void fileChooserAddsAMusicFolder()
    {
        Desk d;
        const QString music = d.dir.filePath("new music");
        // Files under Recycled are left out; files in other subfolders such as sub are included.
        QDir().mkpath(music + "/Recycled");
        QDir().mkpath(music + "/sub");
        const QByteArray tone = readFile(d.dir.filePath("music/Jingle - Bright Sting.wav"));
        writeFile(music + "/Night Owls - Moonlight.wav", tone);
        writeFile(music + "/sub/Night Owls - Dawn.wav", tone);
        writeFile(music + "/Recycled/Old - Gone.wav", tone);
        const int before = d.station->library().count();
        FrmFileDialog dialog(*d.station, FrmFileDialog::Mode::AddToEntries);
        dialog.show();
        dialog.setFolder(music);
        auto* types = dialog.findChild<QListWidget*>("lbxTypes");
        types->findItems("*.wav", Qt::MatchExactly).first()->setSelected(true);
        dialog.cmdIncl_Click(false);
        // The two wave files outside Recycled are listed.
        QCOMPARE(dialog.items().size(), 2); // not the recycled one
        dialog.findChild<QPushButton*>("cmdSel1")->click(); // all
        d.shot(&dialog, "files-english");
        // OK adds both to the library and to the main list, and marks the first item with 1.
        dialog.cmdOK_Click();
        QCOMPARE(d.station->library().count(), before + 2);
        QCOMPARE(d.station->lists().mainList().count(), before + 2);
        QCOMPARE(dialog.items().first().mark, 1); // now "X"
        // Again: nothing new.
        dialog.cmdIncl_Click(true);
        dialog.findChild<QPushButton*>("cmdSel1")->click();
        dialog.cmdOK_Click();
        QCOMPARE(d.station->library().count(), before + 2);
        d.window->LangChoice("Deutsch");
        FrmFileDialog german(*d.station, FrmFileDialog::Mode::AddToEntries);
        german.show();
        german.setFolder(music);
        QCOMPARE(german.windowTitle(), QString("Datei(en) wählen"));
        d.shot(&german, "files-deutsch");
    }

    void fileChooserNamesTheFilesItLeftOut()
    {
        Desk d;
        const QString music = d.dir.filePath("to add");
        QDir().mkpath(music);
        writeFile(music + "/Night Owls - Moonlight.wav", readFile(d.dir.filePath("music/Jingle - Bright Sting.wav")));
        // An empty file and one with 5000 bytes but no audio length are left out. The prompter
        // names each with its reason, in one message.
        writeFile(music + "/Empty - File.wav", QByteArray());
        writeFile(music + "/Not - Audio.wav", QByteArray(5000, 'j'));
        const int before = d.station->library().count();
        FrmFileDialog dialog(*d.station, FrmFileDialog::Mode::AddToEntries);
        dialog.show();
        dialog.setFolder(music);
        dialog.findChild<QListWidget*>("lbxTypes")->findItems("*.wav", Qt::MatchExactly).first()->setSelected(true);
        dialog.findChild<QPushButton*>("cmdSel1")->click(); // all
        d.prompter.said.clear();
        dialog.cmdOK_Click();
        // Only the real wave file is added.
        QCOMPARE(d.station->library().count(), before + 1);
        QCOMPARE(d.prompter.said, QStringList{"These files were not added:\n" + music + "/Empty - File.wav (empty)\n"
                                              + music + "/Not - Audio.wav (no length)"});
    }

    void scheduleAndListEditors()
    {
        Desk d;
        FrmSched sched(*d.station);
        sched.show();
        sched.selectMinute("06:00");
        // Unticking days 6 and 7 writes the Days key as "67" at once, with no Apply, and the
        // minute's Format stays.
        for (int day : {6, 7})
            sched.findChild<QCheckBox*>(QString("chkDay%1").arg(day))->setChecked(false);
        const QString file = d.station->paths().file("schedule.mrw");
        QCOMPARE(IniRead(file, "06:00", "Days"), QString("67"));
        QCOMPARE(IniRead(file, "06:00", "Format"), QString("Daytime")); // the rest stays
        d.shot(&sched, "schedule-english");
        for (int day : {6, 7})
            sched.findChild<QCheckBox*>(QString("chkDay%1").arg(day))->setChecked(true);
        // Ticking both again removes the Days key, so IniRead returns the default "none".
        QCOMPARE(IniRead(file, "06:00", "Days", "none"), QString("none"));
        // Clear All asks first; No keeps the minute, Yes clears it.
        d.prompter.yes = false;
        sched.findChild<QPushButton*>("cmdClear")->click();
        QCOMPARE(d.prompter.asked.last(), QString("Clear every setting of 06:00?"));
        QCOMPARE(IniRead(file, "06:00", "Format"), QString("Daytime"));
        d.prompter.yes = true;
        sched.findChild<QPushButton*>("cmdClear")->click();
        QCOMPARE(IniRead(file, "06:00", "Format", "none"), QString("none"));
        // showMinutes(3) fills the minute list with 96 rows.
        sched.showMinutes(3);
        QCOMPARE(sched.findChild<QListWidget*>("lbxTime")->count(), 96);

        FrmEditIns formats(*d.station, "formats");
        formats.show();
        auto* list = formats.findChild<QListWidget*>("lbxItem");
        QVERIFY(list->count() > 5);
        // The DefaultFormat section is not in the editor's list.
        for (int i = 0; i < list->count(); ++i)
            QVERIFY(!list->item(i)->text().startsWith("DefaultFormat"));
        d.shot(&formats, "formats-english");
        list->setCurrentRow(1);
        formats.findChild<QPushButton*>("cmdDel")->click();
        formats.findChild<QPushButton*>("cmdApply")->click();
        // After deleting row 1 and applying, DefaultFormat in formats.mrw still holds only 0=all.
        QCOMPARE(IniSection(d.station->paths().file("formats.mrw"), "DefaultFormat"), (QList<IniPair>{{"0", "all"}}));
        d.window->LangChoice("Deutsch");
        FrmSched german(*d.station);
        german.show();
        german.selectMinute("06:00");
        QCOMPARE(german.findChild<QPushButton*>("cmdClear")->text(), QString("Alles löschen"));
        d.shot(&german, "schedule-deutsch");
    }

    void speakerPanelWindow()
    {
        Desk d;
        FrmSpeakers& panel = *d.window->speakerWindow();
        // The menu command opens the panel. The demo speakers are two, the first "Anna", with her
        // name and gender filled in.
        d.action("mnuSpeakers")->trigger();
        auto* list = panel.findChild<QListWidget*>("lbxSpk");
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QString("01: Anna"));
        QCOMPARE(panel.findChild<QLineEdit*>("tbxName1st")->text(), QString("Anna"));
        QCOMPARE(panel.findChild<QLineEdit*>("tbxGender")->text(), QString("Female"));
        d.shot(&panel, "speakers-english");
        d.window->LangChoice("Deutsch");
        // Built after switching to German, so its Add button has the German caption.
        FrmSpeakers german(*d.station, *std::make_unique<SpeakerPanel>(d.station->speech(), d.station->language(), nullptr), nullptr);
        QCOMPARE(german.findChild<QPushButton*>("cmdAdd")->text(), QString("Hinzufügen"));
        d.shot(&german, "speakers-deutsch");
    }
};

// QTEST_MAIN supplies main, creates the application object and runs each private slot as a test,
// with _data slots giving the rows.
QTEST_MAIN(TestManagement)
#include "tst_management.moc"
