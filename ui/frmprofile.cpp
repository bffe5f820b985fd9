/*
 * A dialog for loading, saving and deleting named station profiles. showPanel refills both combo
 * boxes from the profile list before showing the dialog. Each button handler reads its combo's
 * text and calls into the station's profiles; on success it refills the lists and posts a
 * confirmation in the main window's status line. Any message the profile call returned is then
 * shown through the prompter. Close only hides the dialog, so the next showPanel reuses the same
 * instance with its lists refilled.
 */
#include "ui/frmprofile.h"

#include "core/prompter.h"
#include "library/listcommands.h"
#include "shell/profiles.h"
#include "shell/language.h"
#include "station/station.h"
#include "ui/langctrl.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QPushButton>

FrmProfile::FrmProfile(Station& station, QWidget* parent)
    : QDialog(parent)
    , m_station(station)
{
    setObjectName(QStringLiteral("FrameProfile"));
    setWindowTitle(QStringLiteral("Profiles"));
    auto* grid = new QGridLayout(this);
    auto* loadLabel = new QLabel(QStringLiteral("Load Profile:"), this);
    loadLabel->setObjectName(QStringLiteral("lblProfileLoad"));
    cboProfileLoad = new QComboBox(this);
    cboProfileLoad->setObjectName(QStringLiteral("cboProfileLoad"));
    cboProfileLoad->setMinimumWidth(220);
    auto* loadOK = new QPushButton(QStringLiteral("Load"), this);
    loadOK->setObjectName(QStringLiteral("cmdProfLoadOK"));
    auto* saveLabel = new QLabel(QStringLiteral("Save Current Profile As:"), this);
    saveLabel->setObjectName(QStringLiteral("lblProfileSave"));
    cboProfileSave = new QComboBox(this);
    cboProfileSave->setObjectName(QStringLiteral("cboProfileSave"));
    cboProfileSave->setEditable(true);
    auto* saveOK = new QPushButton(QStringLiteral("Save"), this);
    saveOK->setObjectName(QStringLiteral("cmdProfSaveOK"));
    auto* remove = new QPushButton(QStringLiteral("Delete"), this);
    remove->setObjectName(QStringLiteral("cmdProfDelete"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdProfClose"));
    grid->addWidget(loadLabel, 0, 0);
    grid->addWidget(cboProfileLoad, 0, 1);
    grid->addWidget(loadOK, 0, 2);
    grid->addWidget(remove, 0, 3);
    grid->addWidget(saveLabel, 1, 0);
    grid->addWidget(cboProfileSave, 1, 1);
    grid->addWidget(saveOK, 1, 2);
    grid->addWidget(close, 2, 2);
    LangCtrl::load(this, true, station.language());
    LangCtrl::load(this, false, station.language());
    connect(loadOK, &QPushButton::clicked, this, &FrmProfile::cmdProfLoadOK_Click);
    connect(saveOK, &QPushButton::clicked, this, &FrmProfile::cmdProfSaveOK_Click);
    connect(remove, &QPushButton::clicked, this, &FrmProfile::cmdProfDelete_Click);
    // Hidden, not destroyed: the parent keeps the dialog, and showPanel shows it again.
    connect(close, &QPushButton::clicked, this, &QDialog::hide); // Escape closes it too
}

void FrmProfile::fill()
{
    const QStringList names = m_station.profiles().list();
    cboProfileLoad->clear();
    cboProfileLoad->addItems(names);
    cboProfileSave->clear();
    cboProfileSave->addItems(names);
    // The editable save box starts with the current profile's name, so saving without typing
    // writes over that profile.
    cboProfileSave->setCurrentText(m_station.profiles().current());
}

void FrmProfile::showPanel()
{
    fill();
    show();
    raise();
}

void FrmProfile::report(const QString& message)
{
    // A success or a failure may fill the message; when it is empty, or there is no prompter,
    // nothing is shown.
    if (!message.isEmpty() && m_station.prompter())
        m_station.prompter()->MsgBox(message);
}

void FrmProfile::confirm(const char* what, const QString& name)
{
    // Done: said in the main window's status line, where it stays a while.
    if (auto* main = qobject_cast<QMainWindow*>(parentWidget()))
        main->statusBar()->showMessage(m_station.language().LangText(QLatin1String(what)) + QLatin1Char(' ') + name,
                                       15000);
}

void FrmProfile::cmdProfDelete_Click()
{
    // The name comes from the load box, so deleting targets the selected profile, not whatever is
    // typed in the save box.
    const QString name = cboProfileLoad->currentText().trimmed();
    if (name.isEmpty())
        return;
    const Language& l = m_station.language();
    // With no prompter there is no confirmation, and so no deletion.
    if (!m_station.prompter()
        || !m_station.prompter()->YesNo(l.LangText(QStringLiteral("Delete the profile")) + QStringLiteral(" \"") + name
                                            + QStringLiteral("\"?"),
                                        windowTitle()))
        return;
    QString message;
    if (m_station.profiles().remove(name, &message)) {
        fill();
        confirm("Profile deleted:", name);
    }
    report(message);
}

void FrmProfile::cmdProfLoadOK_Click()
{
    const QString name = cboProfileLoad->currentText().trimmed();
    if (name.isEmpty())
        return;
    QString message;
    // The busy text goes up before the load, which may take a while; only a failed load takes it
    // down here.
    m_station.lists().busy(m_station.language().LangText(QStringLiteral("Working")));
    const bool loaded = m_station.profiles().load(name, &message);
    if (loaded) {
        m_station.reloadAfterProfile();
        // After a load, the save box names the profile that is now current.
        cboProfileSave->setCurrentText(m_station.profiles().current());
        confirm("Profile loaded:", name);
    }
    if (!loaded)
        m_station.lists().busy(QString());
    report(message);
}

void FrmProfile::cmdProfSaveOK_Click()
{
    QString message;
    // The cleaned name is used only for display and confirmation; saveProfile receives the raw
    // combo text.
    const QString name = Profiles::CleanName(cboProfileSave->currentText().trimmed());
    if (m_station.saveProfile(cboProfileSave->currentText(), &message)) {
        fill();
        // fill has just set the save box to profiles().current(); this line then shows the cleaned
        // name that was saved.
        cboProfileSave->setCurrentText(name);
        confirm("Profile saved:", name);
    }
    report(message);
}
