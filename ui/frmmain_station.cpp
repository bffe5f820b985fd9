// The main window's management side: edit and locked mode with the password
// frame, the options, speakers and profile windows, and the colour schemes.

#include "ui/frmmain.h"

#include "core/constants.h"
#include "core/inifile.h"
#include "library/listcommands.h"
#include "playout/playout.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "speech/speakerpanel.h"
#include "station/station.h"
#include "ui/frmeditins.h"
#include "ui/frmfiledialog.h"
#include "ui/frmsched.h"
#include "ui/frmgenopt.h"
#include "ui/frmprofile.h"
#include "ui/frmspeakers.h"
#include "ui/langctrl.h"
#include "ui/lockedwindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSet>
#include <QPushButton>
#include <QSizeGrip>
#include <QStatusBar>

void FrmMain::buildStationWindows()
{
    m_speakerPanel = std::make_unique<SpeakerPanel>(m_station.speech(), m_station.language(), m_station.prompter());
    m_speakers = new FrmSpeakers(m_station, *m_speakerPanel, this);
    m_profile = new FrmProfile(m_station, this);

    // The password frame, in the status bar.
    framePass = new QFrame(this);
    framePass->setObjectName(QStringLiteral("framePass"));
    m_named.insert(QStringLiteral("framePass"), framePass);
    auto* row = new QHBoxLayout(framePass);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Enter Password:"), framePass);
    label->setObjectName(QStringLiteral("lblPass"));
    txtPass = new QLineEdit(framePass);
    txtPass->setObjectName(QStringLiteral("txtPass"));
    txtPass->setEchoMode(QLineEdit::Password);
    m_named.insert(QStringLiteral("txtPass"), txtPass);
    cmdPassOK = new QPushButton(QStringLiteral("OK"), framePass);
    cmdPassOK->setObjectName(QStringLiteral("cmdPassOK"));
    m_named.insert(QStringLiteral("cmdPassOK"), cmdPassOK);
    row->addWidget(label);
    row->addWidget(txtPass);
    row->addWidget(cmdPassOK);
    statusBar()->addWidget(framePass);
    framePass->hide();
    connect(cmdPassOK, &QPushButton::clicked, this, &FrmMain::cmdPassOK_Click);
    connect(txtPass, &QLineEdit::returnPressed, this, &FrmMain::cmdPassOK_Click);

    // Opening a menu counts as using the station: the lock waits.
    for (QMenu* m : menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        connect(m, &QMenu::aboutToShow, this, [this] { m_station.noteActivity(); });

    auto on = [this](const char* name, auto slot) {
        if (auto* a = qobject_cast<QAction*>(control(QLatin1String(name)))) {
            a->disconnect(this);
            connect(a, &QAction::triggered, this, slot);
        }
    };
    on("mnuGenOpt", [this] { mnuGenOpt_Click(); });
    on("mnuAdd", [this] { mnuAdd_Click(false); });
    on("mnuEditSchedule", [this] {
        FrmSched editor(m_station, this);
        editor.exec();
    });
    const char* kinds[] = {"insert", "formats", "talk"};
    for (int i = 0; i < 3; ++i)
        on(QStringLiteral("mnuEditList%1").arg(i).toLatin1().constData(), [this, kind = QLatin1String(kinds[i])] {
            FrmEditIns editor(m_station, kind, this);
            editor.exec();
        });
    on("mnuPlayDisk", [this] { mnuAdd_Click(true); });
    on("mnuSpeakers", [this] { mnuSpeakers_Click(); });
    on("mnuProfile", [this] { mnuProfile_Click(); });
    on("mnuEditEnabled", [this] { mnuEditEnabled_Click(); });
    on("mnuExWin0", [this] { m_station.mnuExWin_Click(0); });
    on("mnuExWin1", [this] { m_station.mnuExWin_Click(1); });
    on("mnuColor0", [this] { mnuColor_Click(0); });
    on("mnuColor1", [this] { mnuColor_Click(1); });
    for (const char* name : {"mnuColor0", "mnuColor1"})
        qobject_cast<QAction*>(control(QLatin1String(name)))->setCheckable(true);
}

void FrmMain::mnuAdd_Click(bool playFromDisk)
{
    if (!playFromDisk && !m_station.editMode())
        return;
    FrmFileDialog dialog(m_station, playFromDisk ? FrmFileDialog::Mode::PlayFromDisk : FrmFileDialog::Mode::AddToEntries,
                         this);
    if (!m_lastFolder.isEmpty())
        dialog.setFolder(m_lastFolder);
    dialog.exec(); // the playout goes on meanwhile
    m_lastFolder = dialog.folder();
    // Added files renumber the entries: the Song Info List follows its file.
    refreshInfo();
}

void FrmMain::mnuGenOpt_Click()
{
    if (!m_station.editMode())
        return; // locked: the options (and the password) are out of reach
    FrmGenOpt dialog(m_station, this);
    dialog.exec();
    EditModeCaption();
}

void FrmMain::mnuSpeakers_Click()
{
    if (m_station.editMode())
        m_speakers->showPanel();
}

void FrmMain::mnuProfile_Click()
{
    if (m_station.editMode())
        m_profile->showPanel();
}

void FrmMain::mnuEditEnabled_Click()
{
    if (m_station.editMode()) {
        m_station.EditModeChange(); // locking needs no password
        return;
    }
    framePass->show();
    txtPass->setFocus();
    cmdPassOK->setDefault(true);
}

void FrmMain::cmdPassOK_Click()
{
    m_station.cmdPassOK_Click(txtPass->text()); // a wrong one: no message
    txtPass->clear();
    framePass->hide();
    cmdPassOK->setDefault(false);
}

void FrmMain::EditModeCaption()
{
    auto* item = qobject_cast<QAction*>(control(QStringLiteral("mnuEditEnabled")));
    if (m_station.editMode()) {
        LangCtrl::setCaption(item, QStringLiteral("&Edit Disable"), m_station.language());
        item->setVisible(!m_station.constants().sw.isEmpty());
    } else {
        if (m_station.lists().showInvisible()) {
            m_station.lists().mnuShowInvisible_Click();
            mnuShowInvisible->setChecked(false);
        }
        LangCtrl::setCaption(item, QStringLiteral("&Edit Enable"), m_station.language());
        item->setVisible(true);
    }
}

namespace {

// The commands of edit mode, hidden and disabled while the station is
// locked: locked, only playing and viewing are offered. Besides the editing
// commands of the library and the programming, every command that writes a
// setting or a file goes: the general options (with the password), the
// option switches, colours and language, tool tips, export and profiles.
// Kept while locked: selecting, the view commands, sorting, the playout
// buttons, the second player, Play From Disk (without its delete and update
// buttons), the restart and shut-down commands and About.
const char* const EditCommands[] = {
    // File
    "mnuAdd", "mnuExp", "mnuProfile", "mnuSepExit", "mnuExit",
    // Edit
    "mnuSep1Edit", "mnuMeasure", "mnuAddCat", "mnuRemCat", "mnuEdInfo", "mnuEdAlpha", "mnuRandTime", "mnuScatter",
    "mnuScatterCat", "mnuSep2Edit", "mnuDelete", "mnuDelHardDisk", "mnuSep3Edit", "mnuEditList0",
    "mnuEditList1", "mnuEditList2", "mnuEditSchedule", "mnuEditIni",
    // Show
    "mnuShowInvisible", "mnuSepColumns", "mnuColumn1", "mnuColumn2", "mnuColumn3", "mnuSepTool", "mnuShowTool",
    // Actions
    "mnuSepChForm", "mnuForceAuto", "mnuChForm", "mnuTogWa",
    // Options
    "mnuGenOpt", "mnuSpeakers", "mnuSearchList", "mnuOnMouse", "mnuMute", "mnuLog", "mnuColorMenu",
    "mnuSepLang", "mnuLang", "mnuSepEditEnabled",
    // Window
    "mnuWin"};

// Shown and usable (edit mode) or neither; a submenu's items with it, so
// that no way round the menu reaches them.
void SetEditCommand(QAction* a, bool edit)
{
    a->setVisible(edit);
    a->setEnabled(edit);
    if (QMenu* m = a->menu())
        for (QAction* item : m->actions())
            SetEditCommand(item, edit);
}

} // namespace

void FrmMain::editModeChanged(bool edit)
{
    static const QSet<QString> names = [] {
        QSet<QString> n;
        for (const char* name : EditCommands)
            n.insert(QLatin1String(name));
        return n;
    }();
    // Menu items, submenus and separators alike.
    for (QAction* a : findChildren<QAction*>())
        if (names.contains(a->objectName()))
            SetEditCommand(a, edit);
    picSize->setVisible(edit && !isMaximized());
    EditModeCaption();
    // The Song Info List: 28 fields in edit mode, 16 when locked.
    showInfo(m_infoEntry);
    if (!edit) {
        // Nothing that edits stays open over a locked station.
        closeEditingWindows();
        if (!isFullScreen()) {
            m_normalMaximized = isMaximized();
            m_normalGeometry = isMaximized() ? normalGeometry() : geometry();
            m_normalFrame = frameMargins();
        }
        // Locked: the whole screen, above other windows.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        showFullScreen();
        raiseKeptWindows();
    } else if (windowFlags() & Qt::WindowStaysOnTopHint) {
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        restoreNormalPlacement();
    }
}

void FrmMain::closeEditingWindows()
{
    hideFormatChooser();
    txtPass->clear();
    framePass->hide();
    cmdPassOK->setDefault(false);
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows) {
        if (w == this || !w->isVisible() || w->property(KeepWhenLocked).toBool())
            continue;
        // A dialog closes as if cancelled: its changes not applied.
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    }
}

void FrmMain::raiseKeptWindows()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && w->property(KeepWhenLocked).toBool()) {
            w->raise();
            if (w->isModal())
                w->activateWindow();
        }
}

void FrmMain::mnuColor_Click(int scheme)
{
    for (int i = 0; i < 2; ++i)
        qobject_cast<QAction*>(control(QStringLiteral("mnuColor%1").arg(i)))->setChecked(i == scheme);
    m_station.constants().DisplayColors = qint16(scheme);
    applyColours();
    refreshModeCaptions();
    IniWrite(m_station.paths().settingsFile(), QStringLiteral("Constants"), QStringLiteral("DisplayColors"),
             QString::number(scheme), m_station.log());
}

void FrmMain::applySettings()
{
    // The option check marks and the colours, as the settings say.
    const Constants& c = m_station.constants();
    const std::pair<const char*, bool> checks[] = {{"mnuShowTool", c.ToolTipShow}, {"mnuSearchList", c.SearchList},
                                                   {"mnuOnMouse", c.OnMouseMove}, {"mnuMute", c.MuteOnForce},
                                                   {"mnuLog", c.ProdLog}, {"mnuColor0", c.DisplayColors == 0},
                                                   {"mnuColor1", c.DisplayColors == 1}};
    for (const auto& [name, on] : checks)
        if (auto* a = qobject_cast<QAction*>(control(QLatin1String(name))))
            a->setChecked(on);
    applyColours();
}

void FrmMain::settingsReloaded()
{
    // A loaded profile brings its own language, colours and options, and
    // its own speakers and Main List.
    LangChoice(m_station.constants().UserLanguage);
    applySettings();
    refreshModeCaptions();
    const MainListModel& main = m_station.lists().mainList();
    showInfo(main.count() > 0 ? main.number(0) : 0);
    if (m_speakers->isVisible())
        m_speakers->showPanel();
}

void FrmMain::applyColours()
{
    const bool own = m_station.constants().DisplayColors == 1;
    lblProgBar->setStyleSheet(own ? QStringLiteral("QProgressBar { background: black; color: white; }"
                                                   "QProgressBar::chunk { background: #800000; }")
                                  : QString());
    lblDate->setStyleSheet(own ? QStringLiteral("color: #008000;") : QString());
    lblTime->setStyleSheet(own ? QStringLiteral("color: #800000;") : QString());
    LangCtrLblFormat();
}
