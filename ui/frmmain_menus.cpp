// The main window's menus, its captions in the user's language, and the
// Language menu.

#include "ui/frmmain.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/prompter.h"
#include "library/fields.h"
#include "library/listcommands.h"
#include "library/measurelibrary.h"
#include "playout/playout.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "station/station.h"
#include "ui/frmplayers.h"
#include "ui/mainlistcolumns.h"
#include "ui/langctrl.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QSizeGrip>
#include <QStatusBar>

// Every menu item is made here, so each one gets an object name and an entry in m_named under that
// name; later code finds items by name through control(), as mnuLog_Click and showMeasuring do.
// QHash::insert replaces an earlier entry with the same name.
QAction* FrmMain::addAction(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    m_named.insert(name, a);
    return a;
}

// Items wired through `later` in buildMenus land here. The message is shown only when the station
// has a prompter; without one the click does nothing.
void FrmMain::notYet()
{
    if (m_station.prompter())
        m_station.prompter()->MsgBox(m_station.language().LangText(QStringLiteral("This command is not yet available.")));
}

// The option is passed as a pointer to a bool member of Constants, so one function serves every
// flag. The check mark follows the new value, and the Constants section of the settings file gets
// "1" under `key` when on, or std::nullopt when off. Example: ToolTipShow false becomes true, the
// item is checked and ToolTipShow=1 is written.
void FrmMain::toggleOption(QAction* action, bool Constants::* flag, const QString& key)
{
    Constants& c = m_station.constants();
    c.*flag = !(c.*flag);
    action->setChecked(c.*flag);
    IniWrite(m_station.paths().settingsFile(), QStringLiteral("Constants"), key,
             c.*flag ? std::optional<QString>(QStringLiteral("1")) : std::nullopt, m_station.log());
}

void FrmMain::mnuLog_Click()
{
    // The log's own switch: "Turn off log" while it can still be written,
    // "Turn on log" once it can, and ProdLog in the settings file.
    ::mnuLog_Click(m_station.log(), m_station.paths().settingsFile());
    // The flag is read back from the log after the call instead of being flipped here, so
    // Constants and the check mark follow the log's actual state.
    m_station.constants().ProdLog = m_station.log().enabled();
    // "mnuLog" is the ProdLog item from the Options loop in buildMenus, which sends its triggered
    // signal here instead of to toggleOption.
    qobject_cast<QAction*>(control(QStringLiteral("mnuLog")))->setChecked(m_station.constants().ProdLog);
}

// Reads the captions of the operator buttons and connects to lbxMain, tbxMessage, cboFrmtChg,
// frameSearch, btnNext and cmd2ndPlyr, so those widgets must exist before this runs.
void FrmMain::buildMenus()
{
    Playout& playout = m_station.playout();
    ListCommands& lists = m_station.lists();
    // Top-level menus name both the QMenu and its menu action, but only the action goes into
    // m_named, so a menu title is reached through its action.
    auto menu = [this](const QString& name, const QString& caption) {
        QMenu* m = menuBar()->addMenu(caption);
        m->setObjectName(name);
        m->menuAction()->setObjectName(name);
        m_named.insert(name, m->menuAction());
        return m;
    };
    // Submenus get the same treatment, except that only the action is named.
    auto sub = [this](QMenu* parent, const QString& name, const QString& caption) {
        QMenu* m = parent->addMenu(caption);
        m->menuAction()->setObjectName(name);
        m_named.insert(name, m->menuAction());
        return m;
    };
    auto later = [this](QAction* a) { connect(a, &QAction::triggered, this, &FrmMain::notYet); };
    // Calling sel() inside a handler reads the Main List selection at click time, not at build
    // time.
    auto sel = [this] { return selectedEntries(); };

    QMenu* file = menu(QStringLiteral("mnuFile"), QStringLiteral("&File"));
    later(addAction(file, QStringLiteral("mnuAdd"), QStringLiteral("&Add Files To Main List...")));
    QMenu* exp = sub(file, QStringLiteral("mnuExp"), QStringLiteral("&Export Main List"));
    // i is 0 for the text export and 1 for the HTML export, giving the names mnuExport0 and
    // mnuExport1.
    for (int i = 0; i < 2; ++i) {
        QAction* a = addAction(exp, QStringLiteral("mnuExport%1").arg(i),
                               i == 0 ? QStringLiteral("As &Text (songlist.xls)") : QStringLiteral("As &HTML (songlist.html)"));
        connect(a, &QAction::triggered, this, [this, &lists, i] {
            // An empty result counts as failure, and the message box shows "Export failed" in the
            // user's language. Otherwise it shows the text the export returned.
            const QString written = lists.mnuExport_Click(i);
            tbxMessage->setPlainText(written.isEmpty() ? m_station.language().LangText(QStringLiteral("Export failed"))
                                                       : written);
        });
    }
    later(addAction(file, QStringLiteral("mnuProfile"), QStringLiteral("P&rofiles...")));
    file->addSeparator()->setObjectName(QStringLiteral("mnuSepExit"));
    QMenu* restart = sub(file, QStringLiteral("mnuRestartMenu"), QStringLiteral("Res&tart"));
    connect(addAction(restart, QStringLiteral("mnuRestart"), QStringLiteral("Restart With Music &Playing")),
            &QAction::triggered, this, [this] { m_station.mnuRestart_Click(); });
    QMenu* exWin = sub(file, QStringLiteral("mnuExWinMenu"), QStringLiteral("Shut &Down"));
    later(addAction(exWin, QStringLiteral("mnuExWin0"), QStringLiteral("&Shut Down Computer")));
    later(addAction(exWin, QStringLiteral("mnuExWin1"), QStringLiteral("&Restart Computer")));
    connect(addAction(file, QStringLiteral("mnuExit"), QStringLiteral("E&xit")), &QAction::triggered, this,
            [this] { m_station.mnuExit_Click(); });

    QMenu* edit = menu(QStringLiteral("mnuEdit"), QStringLiteral("&Edit"));
    connect(addAction(edit, QStringLiteral("mnuSelAll"), QStringLiteral("Select &All")), &QAction::triggered, this,
            [this] { lbxMain->selectAll(); });
    connect(addAction(edit, QStringLiteral("mnuDeadSelect"), QStringLiteral("Select &Dead Entries")), &QAction::triggered,
            this, [this, &lists] {
                // The selection is cleared first, so afterwards exactly the rows returned by
                // DeadEntriesSelect are selected, each one at column 0.
                lbxMain->clearSelection();
                for (int row : lists.DeadEntriesSelect())
                    lbxMain->selectionModel()->select(lbxMain->model()->index(row, 0), QItemSelectionModel::Select);
            });
    edit->addSeparator()->setObjectName(QStringLiteral("mnuSep1Edit"));
    // Each bulk edit ends with the Song Info List shown afresh.
    connect(addAction(edit, QStringLiteral("mnuAddCat"), QStringLiteral("Add &Category...")), &QAction::triggered, this,
            [this, &lists, sel] {
                lists.mnuAddCat_Click(sel());
                refreshInfo();
            });
    connect(addAction(edit, QStringLiteral("mnuRemCat"), QStringLiteral("&Remove Category...")), &QAction::triggered,
            this, [this, &lists, sel] {
                lists.mnuRemCat_Click(sel());
                refreshInfo();
            });
    connect(addAction(edit, QStringLiteral("mnuEdInfo"), QStringLiteral("Edit &Info...")), &QAction::triggered, this,
            [this, &lists, sel] {
                lists.mnuEdInfo_Click(sel());
                refreshInfo();
            });
    QMenu* alpha = sub(edit, QStringLiteral("mnuEdAlpha"), QStringLiteral("Edit A&lpha"));
    // Index i, from 0 to 5, goes to mnuEdAl_Click as the kind of alpha edit, and the items are
    // named mnuEdAl0 to mnuEdAl5; the order of these captions fixes which number each one sends.
    const char* alphas[] = {"Skip &First Word", "Keep &Second Word", "Keep &Last Word", "Keep &Everything",
                            "Set All &One Word Artists", "Skip Leading '&The '"};
    for (int i = 0; i < 6; ++i)
        connect(addAction(alpha, QStringLiteral("mnuEdAl%1").arg(i), QLatin1String(alphas[i])), &QAction::triggered,
                this, [this, &lists, sel, i] {
                    lists.mnuEdAl_Click(i, sel());
                    refreshInfo();
                });
    connect(addAction(edit, QStringLiteral("mnuRandTime"), QStringLiteral("Random Last &Times")), &QAction::triggered,
            this, [this, &lists, sel] {
                lists.mnuRandTime_Click(sel());
                refreshInfo();
            });
    connect(addAction(edit, QStringLiteral("mnuScatter"), QStringLiteral("Scatter &By Artist")), &QAction::triggered,
            this, [this, &lists, sel] {
                // false scatters by artist; the next item passes true to scatter by category.
                lists.mnuScatter_Click(sel(), false);
                refreshInfo();
            });
    connect(addAction(edit, QStringLiteral("mnuScatterCat"), QStringLiteral("Scatter By Cate&gory")),
            &QAction::triggered, this, [this, &lists, sel] {
                lists.mnuScatter_Click(sel(), true);
                refreshInfo();
            });
    buildMeasureCommand(edit);
    edit->addSeparator()->setObjectName(QStringLiteral("mnuSep2Edit"));
    connect(addAction(edit, QStringLiteral("mnuDelete"), QStringLiteral("Delete From &Main List")), &QAction::triggered,
            this, [this, &lists, sel] {
                // The returned entry numbers are turned back into rows with rowOf, because
                // deleting shifts the rows. A negative row means the entry is not in the view, and
                // it is skipped.
                const QList<int> kept = lists.mnuDelete_Click(sel());
                for (int e : kept)
                    if (const int row = lists.mainList().rowOf(e); row >= 0)
                        lbxMain->selectionModel()->select(lbxMain->model()->index(row, 0), QItemSelectionModel::Select);
                refreshInfo();
            });
    connect(addAction(edit, QStringLiteral("mnuDelHardDisk"), QStringLiteral("Delete From &Hard Disk...")),
            &QAction::triggered, this, [&lists, sel] { lists.mnuDelHardDisk_Click(sel()); });
    edit->addSeparator()->setObjectName(QStringLiteral("mnuSep3Edit"));
    // All four editors are connected to notYet.
    for (const auto& [name, caption] : {std::pair{"mnuEditList0", "Edit I&nsert List..."},
                                        std::pair{"mnuEditList1", "Edit &Formats..."},
                                        std::pair{"mnuEditList2", "Edit Tal&k..."},
                                        std::pair{"mnuEditSchedule", "Edit &Schedule..."}})
        later(addAction(edit, QLatin1String(name), QLatin1String(caption)));
    // If the editor cannot be started, the user gets the not-available message instead.
    connect(addAction(edit, QStringLiteral("mnuEditIni"), QStringLiteral("Edit Settings Fil&e")), &QAction::triggered,
            this, [this] {
                // The desktop's editor for the settings file; no shell.
                if (!QProcess::startDetached(QStringLiteral("xdg-open"), {m_station.paths().settingsFile()}))
                    notYet();
            });

    QMenu* show = menu(QStringLiteral("mnuShow"), QStringLiteral("&Show"));
    connect(addAction(show, QStringLiteral("mnuShowAll"), QStringLiteral("Show &All")), &QAction::triggered, this,
            [&lists] { lists.mnuShowAll_Click(); });
    connect(addAction(show, QStringLiteral("mnuShowInvert"), QStringLiteral("&Invert")), &QAction::triggered, this,
            [&lists] { lists.mnuShowInvert_Click(); });
    connect(addAction(show, QStringLiteral("mnuShowSel"), QStringLiteral("Only &Selected")), &QAction::triggered, this,
            [&lists, sel] { lists.mnuShowSel_Click(sel()); });
    connect(addAction(show, QStringLiteral("mnuShowDoubles"), QStringLiteral("&Doubles")), &QAction::triggered, this,
            [&lists] { lists.mnuShowDoubles_Click(); });
    mnuShowInvisible = addAction(show, QStringLiteral("mnuShowInvisible"), QStringLiteral("In&visible Entries"));
    mnuShowInvisible->setCheckable(true);
    // The check mark is set from lists.showInvisible() after the toggle, not from the action's own
    // checked state, so it always matches the list.
    connect(mnuShowInvisible, &QAction::triggered, this, [this, &lists] {
        lists.mnuShowInvisible_Click();
        mnuShowInvisible->setChecked(lists.showInvisible());
    });
    connect(addAction(show, QStringLiteral("mnuSearch"), QStringLiteral("S&earch...")), &QAction::triggered, this,
            [this] {
                // The existing search text is selected, so typing replaces it.
                frameSearch->show();
                tbxSearch->setFocus();
                tbxSearch->selectAll();
            });
    show->addSeparator()->setObjectName(QStringLiteral("mnuSepColumns"));
    const char* columns[] = {"Column: Le&ngth", "Column: Categ&ory", "Column: Last &Played"};
    // c runs from 1 to 3, matching showMainColumn's numbering; the caption index is c - 1.
    // Example: c = 2 gives "mnuColumn2" with the Category caption.
    for (int c = 1; c <= 3; ++c) {
        QAction* a = addAction(show, QStringLiteral("mnuColumn%1").arg(c), QLatin1String(columns[c - 1]));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, c](bool on) { showMainColumn(c, on); });
    }
    show->addSeparator()->setObjectName(QStringLiteral("mnuSepTool"));
    mnuShowTool = addAction(show, QStringLiteral("mnuShowTool"), QStringLiteral("Show &Tooltips"));
    mnuShowTool->setCheckable(true);
    mnuShowTool->setChecked(m_station.constants().ToolTipShow);
    connect(mnuShowTool, &QAction::triggered, this, [this] {
        toggleOption(mnuShowTool, &Constants::ToolTipShow, QStringLiteral("ToolTipShow"));
        // Rerunning the captions with store false also reruns setToolTips, which now applies or
        // clears the tool tips according to the new flag.
        LangCtrLoad(false);
    });

    QMenu* actions = menu(QStringLiteral("mnuActions"), QStringLiteral("&Actions"));
    // Slot 0 is null, and btnSort[0] has no item, so indices 1 to 8 line up with mnuBtn[1..8] and
    // mnuBtn[0] stays null. LangCtrLoad keeps the same table, and the two must stay in the same
    // order.
    QPushButton* twins[] = {nullptr, btnSort[1], btnSort[2], btnCue, btnClear, btnPlay, btnFade, btnCut, btnAuto};
    for (int i = 1; i <= 8; ++i) {
        mnuBtn[i] = addAction(actions, QStringLiteral("mnuBtn%1").arg(i), twins[i]->text());
        // The menu item clicks its button, so the button's own handler does the work.
        connect(mnuBtn[i], &QAction::triggered, twins[i], &QPushButton::click);
    }
    mnuNext = addAction(actions, QStringLiteral("mnuNext"), btnNext->text());
    connect(mnuNext, &QAction::triggered, btnNext, &QPushButton::click);
    actions->addSeparator()->setObjectName(QStringLiteral("mnuSepChForm"));
    mnuForceAuto = addAction(actions, QStringLiteral("mnuForceAuto"), QStringLiteral("&Force Auto"));
    mnuForceAuto->setCheckable(true);
    connect(mnuForceAuto, &QAction::triggered, this, [this, &playout] {
        playout.mnuForceAuto_Click();
        refreshModeCaptions(); // the button and the tick read the force state
    });
    connect(addAction(actions, QStringLiteral("mnuChForm"), QStringLiteral("C&hange Format...")), &QAction::triggered,
            this, [this] {
                // The choices are refilled on each use, with the current format preselected,
                // before the popup opens.
                cboFrmtChg->clear();
                cboFrmtChg->addItems(m_station.programming().FormatChoices());
                cboFrmtChg->setCurrentText(m_station.programming().CurrentFormat());
                cboFrmtChg->show();
                cboFrmtChg->showPopup();
            });
    actions->addSeparator();
    // Captions 0 to 2 pair with cmd2ndPlyr[0..2] in this order.
    const char* second[] = {"Play 2nd (>)", "Pause/Unpause 2nd (| |)", "Stop 2nd (#)"};
    for (int i = 0; i < 3; ++i)
        connect(addAction(actions, QStringLiteral("mnu2Play%1").arg(i), QLatin1String(second[i])), &QAction::triggered,
                cmd2ndPlyr[i], &QPushButton::click);
    later(addAction(actions, QStringLiteral("mnuPlayDisk"), QStringLiteral("Play From &Disk...")));
    // The player instances, their state and a restart for each.
    connect(addAction(actions, QStringLiteral("mnuTogWa"), QStringLiteral("&Players...")), &QAction::triggered, this,
            [this] {
                // The QPointer turns null once the window is destroyed, and then a new one is
                // made. Otherwise the existing window is shown and raised.
                if (!m_playersWindow)
                    m_playersWindow = new FrmPlayers(m_station, this);
                m_playersWindow->show();
                m_playersWindow->raise();
            });

    QMenu* options = menu(QStringLiteral("mnuOptions"), QStringLiteral("&Options"));
    later(addAction(options, QStringLiteral("mnuGenOpt"), QStringLiteral("&General Options...")));
    later(addAction(options, QStringLiteral("mnuSpeakers"), QStringLiteral("S&peakers...")));
    // Each tuple holds the object name, the caption, the Constants member and the settings key.
    // The initial check comes from the member.
    const std::tuple<const char*, const char*, bool Constants::*, const char*> flags[] = {
        {"mnuSearchList", "Search Playlist On Dis&kplay", &Constants::SearchList, "SearchList"},
        {"mnuOnMouse", "Change &Info On Mouse Move", &Constants::OnMouseMove, "OnMouseMove"},
        {"mnuMute", "&Mute On Force Auto", &Constants::MuteOnForce, "MuteOnForce"},
        {"mnuLog", "Produce Log-&files", &Constants::ProdLog, "ProdLog"}};
    for (const auto& [name, caption, flag, key] : flags) {
        QAction* a = addAction(options, QLatin1String(name), QLatin1String(caption));
        a->setCheckable(true);
        a->setChecked(m_station.constants().*flag);
        // ProdLog is the one flag handled by mnuLog_Click, because the log itself decides its
        // state.
        if (flag == &Constants::ProdLog)
            connect(a, &QAction::triggered, this, &FrmMain::mnuLog_Click);
        else
            connect(a, &QAction::triggered, this, [this, a, f = flag, k = key] { toggleOption(a, f, QLatin1String(k)); });
    }
    QMenu* colors = sub(options, QStringLiteral("mnuColorMenu"), QStringLiteral("&Colours"));
    later(addAction(colors, QStringLiteral("mnuColor0"), QStringLiteral("&Desktop Colours")));
    later(addAction(colors, QStringLiteral("mnuColor1"), QStringLiteral("&Merrowin Colours")));
    options->addSeparator()->setObjectName(QStringLiteral("mnuSepLang"));
    mnuLang = sub(options, QStringLiteral("mnuLang"), QStringLiteral("&Language"));
    // A QActionGroup is exclusive by default, so only one language item stays checked. English is
    // built in here and is the only item rebuildLanguageMenu keeps.
    m_languages = new QActionGroup(this);
    QAction* english = addAction(mnuLang, QStringLiteral("mnuLangChoice1"), QStringLiteral("English"));
    english->setProperty("tag", QStringLiteral("English"));
    english->setCheckable(true);
    m_languages->addAction(english);
    connect(english, &QAction::triggered, this, [this] { LangChoice(QStringLiteral("English")); });
    options->addSeparator()->setObjectName(QStringLiteral("mnuSepEditEnabled"));
    QAction* editEnabled = addAction(options, QStringLiteral("mnuEditEnabled"), QStringLiteral("&Edit Disable"));
    later(editEnabled);

    QMenu* win = menu(QStringLiteral("mnuWin"), QStringLiteral("&Window"));
    connect(addAction(win, QStringLiteral("mnuMaximize"), QStringLiteral("Ma&ximize")), &QAction::triggered, this,
            [this] { showMaximized(); });
    connect(addAction(win, QStringLiteral("mnuRestoreWin"), QStringLiteral("&Restore")), &QAction::triggered, this,
            [this] { showNormal(); });
    win->addSeparator();
    // The factor is 1.15 each way, so Larger then Smaller returns to the same scale, for example
    // 1.0, then 1.15, then 1.0 again.
    connect(addAction(win, QStringLiteral("mnuFontLarger"), QStringLiteral("&Larger Text")), &QAction::triggered,
            this, [this] { setFontScale(fontScale() * 1.15); });
    connect(addAction(win, QStringLiteral("mnuFontSmaller"), QStringLiteral("&Smaller Text")), &QAction::triggered,
            this, [this] { setFontScale(fontScale() / 1.15); });

    QMenu* help = menu(QStringLiteral("mnuHelp"), QStringLiteral("&Help"));
    connect(addAction(help, QStringLiteral("mnuAbout"), QStringLiteral("&About...")), &QAction::triggered, this,
            [this] { showAbout(); });
    connect(addAction(help, QStringLiteral("mnuShortcuts"), QStringLiteral("&Keyboard Shortcuts...")),
            &QAction::triggered, this, [this] {
                // With no prompter the shortcut list is not shown.
                if (m_station.prompter())
                    m_station.prompter()->MsgBox(shortcutList());
            });
    // Comes last, after every menu item has been created.
    assignShortcuts();
}

void FrmMain::buildMeasureCommand(QMenu* menu)
{
    connect(addAction(menu, QStringLiteral("mnuMeasure"), QStringLiteral("Measure Lo&udness")), &QAction::triggered,
            this, &FrmMain::mnuMeasure_Click);
    // The label starts as a child of the window; QStatusBar::addWidget then reparents it into the
    // status bar.
    lblMeasure = new QLabel(this);
    lblMeasure->setObjectName(QStringLiteral("lblMeasure"));
    m_named.insert(QStringLiteral("lblMeasure"), lblMeasure);
    statusBar()->addWidget(lblMeasure);
    // A run started here or from the command line shows the same way.
    LibraryMeasuring& measuring = m_station.measuring();
    // The window listens to the measuring object itself, so progress and the end show the same way
    // however the run was started.
    connect(&measuring, &LibraryMeasuring::progress, this, &FrmMain::showMeasuring);
    connect(&measuring, &LibraryMeasuring::finished, this, &FrmMain::measuringFinished);
}

void FrmMain::mnuMeasure_Click()
{
    // Outside edit mode the command does nothing at all.
    if (!m_station.editMode())
        return; // locked: the library is not changed from here
    LibraryMeasuring& measuring = m_station.measuring();
    const Language& l = m_station.language();
    // A second click while a run is going asks it to cancel. The "Stopping" text stays until
    // measuringFinished replaces it.
    if (measuring.running()) {
        measuring.cancel();
        lblMeasure->setText(l.LangText(QStringLiteral("Stopping the measuring...")));
        return;
    }
    // A false start is taken to mean that nothing is left to measure.
    if (!measuring.start()) {
        lblMeasure->setText(l.LangText(QStringLiteral("Every entry is measured.")));
        return;
    }
    // Shows 0 / total at once; -1 leaves out the time-left part until the first progress signal
    // brings an estimate.
    showMeasuring(0, measuring.summary().total, -1);
}

void FrmMain::showMeasuring(int done, int total, int secondsLeft)
{
    const Language& l = m_station.language();
    // Every progress report sets the caption to the stop command again; measuringFinished puts the
    // start caption back.
    LangCtrl::setCaption(control(QStringLiteral("mnuMeasure")), QStringLiteral("Stop Measuring Lo&udness"), l);
    // Example: done 12, total 40, secondsLeft 90 gives "Measuring loudness: 12 / 40  (" +
    // FormatDuration(90) + " left)", with the words in the user's language.
    QString text = l.LangText(QStringLiteral("Measuring loudness")) + QStringLiteral(": %1 / %2").arg(done).arg(total);
    if (secondsLeft >= 0)
        text += QStringLiteral("  (") + FormatDuration(secondsLeft) + QLatin1Char(' ') + l.LangText(QStringLiteral("left"))
                + QLatin1Char(')');
    lblMeasure->setText(text);
}

void FrmMain::measuringFinished()
{
    const Language& l = m_station.language();
    LangCtrl::setCaption(control(QStringLiteral("mnuMeasure")), QStringLiteral("Measure Lo&udness"), l);
    const MeasureSummary& s = m_station.measuring().summary();
    // Example: measured 30, failed 2, a cancelled run with total 40 and done() 32 gives "Loudness
    // measured: 30, not measured (see the warning log): 2, stopped with entries left: 8".
    QString text = l.LangText(QStringLiteral("Loudness measured")) + QStringLiteral(": %1").arg(s.measured);
    if (s.failed > 0)
        text += QStringLiteral(", ") + l.LangText(QStringLiteral("not measured (see the warning log)"))
                + QStringLiteral(": %1").arg(s.failed);
    if (s.cancelled)
        text += QStringLiteral(", ") + l.LangText(QStringLiteral("stopped with entries left"))
                + QStringLiteral(": %1").arg(s.total - s.done());
    lblMeasure->setText(text);
}

void FrmMain::setToolTips()
{
    // The names are object names looked up through control(); btnSort0 has no tip here. A missing
    // or non-widget control yields null from qobject_cast and is skipped.
    static const std::pair<const char*, const char*> tips[] = {
        {"btnSort1", "Sort alphabetically by Artist"},
        {"btnSort2", "Sort alphabetically by Info List selection"},
        {"btnCue", "Cue selected Main List entries"},
        {"btnClear", "Clear selected Cue List entries"},
        {"btnPlay", "Play ONE selected Cue List entry"},
        {"btnFade", "Fade out and stop song playing"},
        {"btnCut", "Stop abruptly song playing"},
        {"btnAuto", "Toggle Auto and Manual modes"},
        {"lbxMain", "Main List"},
        {"lbxCue", "Cue List"},
        {"lbxHist", "History List"},
        {"lbxInfo", "Song Info List"},
        {"tbxMessage", "Speech text and other messages"},
        {"picSize", "Left-drag to resize, right-drag to move"},
        {"cmd2ndPlyr0", "Start second player"},
        {"cmd2ndPlyr1", "Pause/Unpause second player"},
        {"cmd2ndPlyr2", "Stop second player"}};
    Language& language = m_station.language();
    // With tool tips off every lookup is empty: every tool tip goes.
    language.setTranslating(m_station.constants().ToolTipShow);
    for (const auto& [name, tip] : tips)
        if (auto* w = qobject_cast<QWidget*>(control(QLatin1String(name))))
            w->setToolTip(language.LangText(QLatin1String(tip)));
    // Translating is switched back on, so later lookups are translated whatever the tool tip
    // setting is.
    language.setTranslating(true);
}

// With store true, the Actions items first take the buttons' current captions, so what
// LangCtrl::load stores matches the buttons; nothing else runs. With store false, the captions are
// loaded, then the format label and the tool tips are set again in the same language.
void FrmMain::LangCtrLoad(bool store)
{
    const Language& language = m_station.language();
    if (store) {
        // The Actions menu copies the operator buttons' captions.
        QPushButton* twins[] = {nullptr, btnSort[1], btnSort[2], btnCue, btnClear, btnPlay, btnFade, btnCut, btnAuto};
        for (int i = 1; i <= 8; ++i)
            mnuBtn[i]->setText(twins[i]->text());
        LangCtrl::load(this, true, language);
        return;
    }
    LangCtrl::load(this, false, language);
    LangCtrLblFormat();
    setToolTips();
}

void FrmMain::rebuildLanguageMenu()
{
    const Language& language = m_station.language();
    // The list is a copy, taken before deleting, because deleting an action changes the menu's own
    // list.
    const QList<QAction*> items = mnuLang->actions();
    for (QAction* a : items) {
        // The built-in English item is kept; every other item leaves the group and m_named before
        // it is deleted, so no stale name stays in m_named.
        if (a->objectName() == QLatin1String("mnuLangChoice1"))
            continue;
        m_languages->removeAction(a);
        m_named.remove(a->objectName());
        delete a;
    }
    const QDir folder(m_station.paths().folder());
    QStringList names{QStringLiteral("English")};
    // Language files are the *.mwl files in the station folder, sorted by name; the language name
    // is the file name before its last dot.
    for (const QString& f : folder.entryList({QStringLiteral("*.mwl")}, QDir::Files, QDir::Name)) {
        const QString name = f.left(f.lastIndexOf(QLatin1Char('.')));
        // Names are compared case-insensitively, so a file such as "english.mwl" adds no second
        // English item.
        if (std::none_of(names.cbegin(), names.cend(), [&](const QString& n) { return n.compare(name, Qt::CaseInsensitive) == 0; }))
            names << name;
    }
    // Numbering starts at 2 because English holds mnuLangChoice1. Example: Dutch.mwl and
    // German.mwl become mnuLangChoice2 Dutch and mnuLangChoice3 German.
    for (int i = 1; i < names.size(); ++i) {
        QAction* a = addAction(mnuLang, QStringLiteral("mnuLangChoice%1").arg(i + 1), names[i]);
        a->setProperty("tag", names[i]);
        a->setCheckable(true);
        m_languages->addAction(a);
        connect(a, &QAction::triggered, this, [this, name = names[i]] { LangChoice(name); });
    }
    // Captions come from each item's tag in the current language, and the check goes to the item
    // whose tag matches the language case-insensitively.
    for (QAction* a : mnuLang->actions()) {
        a->setText(language.LangText(LangCtrl::tag(a)));
        a->setChecked(LangCtrl::tag(a).compare(language.language(), Qt::CaseInsensitive) == 0);
    }
}

void FrmMain::LangChoice(const QString& choice)
{
    Language& language = m_station.language();
    // choose() returns the language saved as UserLanguage; the steps below all read the language
    // object after this switch.
    m_station.constants().UserLanguage =
        language.choose(choice, m_station.paths().settingsFile(), m_station.log());
    LangCtrLoad(false);
    refreshModeCaptions();
    m_station.library().setHeaderNames(language);
    // m_infoEntry 0 means no entry is shown, so there is nothing to redraw.
    if (m_infoEntry)
        showInfo(m_infoEntry);
    m_locale = LocaleOf(language.language());
    QStringList headers;
    // Header order follows the Main List's columns: 0 Artist - Song, then 1 length, 2 category and
    // 3 last played.
    for (const char* h : {"Artist - Song", "Length", "Category", "Last Played"})
        headers << language.LangText(QLatin1String(h));
    m_mainColumns->setCaptions(headers);
    lblDate->setText(m_locale.toString(m_station.clock().now().date(), QLocale::LongFormat));
    // The menu is rebuilt after the switch, so new items get captions and check marks in the
    // chosen language.
    rebuildLanguageMenu();
    // The title on air, in the caption and the message box, in the new words.
    m_station.playout().retranslateNowPlaying();
}
