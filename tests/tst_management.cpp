// The station management windows and their logic: options, lock-down,
// shutting down, profiles, the restart warning and the speaker panel.

#include "core/clock.h"
#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/password.h"
#include "core/prompter.h"
#include "core/station.h"
#include "library/listcommands.h"
#include "platform/power.h"
#include "playout/simulation.h"
#include "shell/demostation.h"
#include "speech/simulatedspeech.h"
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
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace testutil;

namespace {

struct FakePower : Power
{
    int calls = 0;
    bool restart = false;
    bool shutDown(bool r) override
    {
        ++calls;
        restart = r;
        return true;
    }
};

// The demo station a second into its first minute.
struct Desk : DeskRig
{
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
    void optionsDialog()
    {
        Desk d;
        FrmGenOpt dialog(*d.station);
        dialog.show();
        QLineEdit* hours = dialog.box(GeneralOptions::rowOf("ArtistNoRepeatTime"));
        hours->setFocus();
        hours->selectAll();
        QTest::keyClicks(hours, "abc");
        QVERIFY(dialog.findChild<QPushButton*>("cmdApply")->isEnabled());
        Q_EMIT hours->editingFinished();
        QCOMPARE(hours->text(), QString("1"));
        QLineEdit* volume = dialog.box(GeneralOptions::rowOf("MusicVolHi"));
        volume->setText("50");
        Q_EMIT volume->textEdited("50");
        QCOMPARE(dialog.box(GeneralOptions::rowOf("sw"))->echoMode(), QLineEdit::Password);
        d.shot(&dialog, "options-english");
        dialog.findChild<QPushButton*>("cmdOK")->click();
        QCOMPARE(d.station->constants().MusicVolHi, 128);
        QCOMPARE(IniRead(d.station->paths().settingsFile(), "Constants", "MusicVolHi"), QString("128"));
        d.window->LangChoice("Deutsch");
        FrmGenOpt german(*d.station);
        german.show();
        QCOMPARE(german.windowTitle(), QString("Allgemeine Optionen von Merrowin"));
        d.shot(&german, "options-deutsch");
    }

    void emptyPasswordStaysInEditMode()
    {
        Desk d;
        QVERIFY(d.station->editMode());
        QVERIFY(!d.action("mnuEditEnabled")->isVisible());
        QVERIFY(d.action("mnuDelete")->isVisible());
        QVERIFY(!d.window->isFullScreen());
    }

    void passwordLocksAndUnlocks()
    {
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
        // The right one, in other letters.
        d.window->mnuEditEnabled_Click();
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
        VirtualClock clock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        QTemporaryDir dir;
        Log log(clock, dir.path());
        log.setEnabled(true);
        bool locked = true;
        KeyFilter filter(log, [&] { return locked; });
        QObject target;
        QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(filter.eventFilter(&target, &e), blocked);
        const QStringList logged = logTexts(log.fileFor("warning"));
        QCOMPARE(logged.value(0), warning);
        // In edit mode every key goes through.
        locked = false;
        QVERIFY(!filter.eventFilter(&target, &e));
    }

    void shutDownThroughThePowerInterface()
    {
        Desk d;
        FakePower power;
        d.station->setPower(&power);
        d.run(30);
        d.station->mnuExWin_Click(1);
        QCOMPARE(power.calls, 1);
        QVERIFY(power.restart);
        QVERIFY(d.warnings().contains("Restart Windows"));
        QCOMPARE(d.station->players().WaIsPlaying("wa1"), 0);
        QVERIFY(!d.window->isVisible());
    }

    void profiles()
    {
        Desk d;
        Profiles& p = d.station->profiles();
        QString message;
        QVERIFY(!p.save("   ", &message)); // blank: nothing
        QVERIFY(!QDir(p.folder()).exists() || p.list().isEmpty());
        QVERIFY(p.save("Night: \"Jazz\"?", &message));
        QCOMPARE(p.list(), QStringList{"Night_ _Jazz__"});
        QVERIFY(QFile::exists(p.folder() + "/Night_ _Jazz__/formats.mrw"));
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
        QCOMPARE(panel.saveBox()->currentText(), QString("Night_ _Jazz__"));
        QVERIFY(d.station->lists().mainList().count() > 40);
        d.shot(&panel, "profiles-english");
        d.window->LangChoice("Deutsch");
        FrmProfile german(*d.station);
        german.showPanel();
        QCOMPARE(german.findChild<QPushButton*>("cmdProfClose")->text(), QString("Schließen"));
        d.shot(&german, "profiles-deutsch");
        // A copy that cannot be made is reported.
        writeFile(p.folder() + "/blocked", "a file where the folder would go");
        QVERIFY(!p.save("blocked", &message));
        QVERIFY(!message.isEmpty());
    }

    void restartCountdown()
    {
        Desk d;
        FrmRestart dialog(d.station->language());
        auto* button = dialog.findChild<QPushButton*>("cmdRestart");
        QCOMPARE(button->text(), QString("Restart Now (10)"));
        d.shot(&dialog, "restart-english");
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
        cancelled.findChild<QPushButton*>("cmdCancelRestart")->click();
        QVERIFY(!cancelled.restartChosen());
    }

    void fileChooserAddsAMusicFolder()
    {
        Desk d;
        const QString music = d.dir.filePath("new music");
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
        QCOMPARE(dialog.items().size(), 2); // not the recycled one
        dialog.findChild<QPushButton*>("cmdSel1")->click(); // all
        d.shot(&dialog, "files-english");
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
        for (int day : {6, 7})
            sched.findChild<QCheckBox*>(QString("chkDay%1").arg(day))->setChecked(false);
        const QString file = d.station->paths().file("schedule.mrw");
        QCOMPARE(IniRead(file, "06:00", "Days"), QString("67"));
        QCOMPARE(IniRead(file, "06:00", "Format"), QString("Daytime")); // the rest stays
        d.shot(&sched, "schedule-english");
        for (int day : {6, 7})
            sched.findChild<QCheckBox*>(QString("chkDay%1").arg(day))->setChecked(true);
        QCOMPARE(IniRead(file, "06:00", "Days", "none"), QString("none"));
        sched.showMinutes(3);
        QCOMPARE(sched.findChild<QListWidget*>("lbxTime")->count(), 96);

        FrmEditIns formats(*d.station, "formats");
        formats.show();
        auto* list = formats.findChild<QListWidget*>("lbxItem");
        QVERIFY(list->count() > 5);
        for (int i = 0; i < list->count(); ++i)
            QVERIFY(!list->item(i)->text().startsWith("DefaultFormat"));
        d.shot(&formats, "formats-english");
        list->setCurrentRow(1);
        formats.findChild<QPushButton*>("cmdDel")->click();
        formats.findChild<QPushButton*>("cmdApply")->click();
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
        d.action("mnuSpeakers")->trigger();
        auto* list = panel.findChild<QListWidget*>("lbxSpk");
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QString("01: Anna"));
        QCOMPARE(panel.findChild<QLineEdit*>("tbxName1st")->text(), QString("Anna"));
        QCOMPARE(panel.findChild<QLineEdit*>("tbxGender")->text(), QString("Female"));
        d.shot(&panel, "speakers-english");
        d.window->LangChoice("Deutsch");
        FrmSpeakers german(*d.station, *std::make_unique<SpeakerPanel>(d.station->speech(), d.station->language(), nullptr), nullptr);
        QCOMPARE(german.findChild<QPushButton*>("cmdAdd")->text(), QString("Hinzufügen"));
        d.shot(&german, "speakers-deutsch");
    }
};

QTEST_MAIN(TestManagement)
#include "tst_management.moc"
