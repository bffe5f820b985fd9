/*
 * An options dialog: each row of GeneralOptions::rows() gets a label, a line edit and a unit in a
 * two-column grid, plus a choice of output device for the second player. m_options holds the
 * values; edits reach it by row index (tbxEdit_Change per keystroke, tbxEdit_LostFocus when
 * editing ends), and refresh writes its texts back into the boxes. Apply and OK first commit the
 * box being edited, then ask for the current password where needed, then pass m_options a callback
 * that restarts the second player. Devices are listed by running the player program in the
 * background, one process at a time.
 */
#include "ui/frmgenopt.h"

#include "core/constants.h"
#include "core/prompter.h"
#include "core/sysinfo.h"
#include "shell/language.h"
#include "station/station.h"
#include "ui/langctrl.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

FrmGenOpt::FrmGenOpt(Station& station, QWidget* parent)
    : QDialog(parent)
    , m_station(station)
    , m_options(station.constants(), station.paths(), station.log())
{
    setObjectName(QStringLiteral("frmGenOpt"));
    setWindowTitle(QStringLiteral("Merrowin General Options"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const QList<GeneralOptions::Row>& rows = GeneralOptions::rows();
    // Two columns of rows, in the order of the table, left to right.
    for (int i = 0; i < rows.size(); ++i) {
        // Each row takes three grid columns; row i goes to grid row i/2, columns (i%2)*3 onward,
        // so i = 5 lands in row 2, columns 3 to 5.
        const int r = i / 2;
        const int c = (i % 2) * 3;
        auto* label = new QLabel(QLatin1String(rows[i].label), this);
        label->setObjectName(QStringLiteral("lblEdit%1").arg(i));
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("tbxEdit%1").arg(i));
        box->setMinimumWidth(110);
        // The row keyed "sw" hides what is typed.
        if (qstrcmp(rows[i].key, "sw") == 0)
            box->setEchoMode(QLineEdit::Password);
        auto* unit = new QLabel(QLatin1String(rows[i].unit), this);
        unit->setObjectName(QStringLiteral("lblUnit%1").arg(i));
        label->setBuddy(box);
        grid->addWidget(label, r, c, Qt::AlignRight);
        grid->addWidget(box, r, c + 1);
        grid->addWidget(unit, r, c + 2);
        m_boxes << box;
        // textEdited fires only on the operator's typing, not on setText in refresh, so writing
        // values back never feeds into m_options again.
        connect(box, &QLineEdit::textEdited, this, [this, i](const QString& t) {
            m_options.tbxEdit_Change(i, t);
            m_apply->setEnabled(m_options.applyEnabled());
        });
        // refresh after the check can replace the box's text with the value m_options kept.
        connect(box, &QLineEdit::editingFinished, this, [this, i] {
            m_options.tbxEdit_LostFocus(i);
            refresh();
        });
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    top->addLayout(grid);

    auto* devices = new QHBoxLayout;
    auto* lblOutDev = new QLabel(QStringLiteral("Output device for 2nd player:"), this);
    lblOutDev->setObjectName(QStringLiteral("lblOutDev"));
    m_devices = new QComboBox(this);
    m_devices->setObjectName(QStringLiteral("comDevOut"));
    devices->addWidget(lblOutDev);
    devices->addWidget(m_devices, 1);
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("cmdDevRefresh"));
    devices->addWidget(m_refresh);
    auto* cpl = new QPushButton(QStringLiteral("Open Audio Control Panel"), this);
    cpl->setObjectName(QStringLiteral("cmdCpl"));
    devices->addWidget(cpl);
    top->addLayout(devices);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setObjectName(QStringLiteral("cmdApply"));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    top->addLayout(buttons);

    // The devices known so far at once; the player lists them afresh
    // meanwhile (a device plugged in since the start), without holding the
    // window.
    m_options.Form_Load(station.devices(), !station.devices().isEmpty());
    refresh();
    LangCtrl::load(this, true, station.language());
    LangCtrl::load(this, false, station.language());

    auto restartSecond = [this] { m_station.restartSecondPlayer(); };
    connect(m_devices, &QComboBox::activated, this, [this](int i) {
        m_options.comDevOut_Click(i);
        m_apply->setEnabled(m_options.applyEnabled());
    });
    connect(m_apply, &QPushButton::clicked, this, [this, restartSecond] {
        // The box being edited is checked first, as leaving it would.
        if (QWidget* f = focusWidget(); f && m_boxes.contains(qobject_cast<QLineEdit*>(f)))
            m_options.tbxEdit_LostFocus(int(m_boxes.indexOf(qobject_cast<QLineEdit*>(f))));
        checkPasswordChange();
        m_options.cmdApply_Click(restartSecond);
        refresh();
    });
    // The password is asked for only when something is waiting to be applied; the dialog closes
    // whatever the answer.
    connect(ok, &QPushButton::clicked, this, [this, restartSecond] {
        if (QWidget* f = focusWidget(); f && m_boxes.contains(qobject_cast<QLineEdit*>(f)))
            m_options.tbxEdit_LostFocus(int(m_boxes.indexOf(qobject_cast<QLineEdit*>(f))));
        if (m_options.applyEnabled())
            checkPasswordChange();
        m_options.cmdOK_Click(restartSecond);
        accept();
    });
    connect(m_refresh, &QPushButton::clicked, this, &FrmGenOpt::listDevices);
    // A fresh device listing starts each time the dialog opens.
    listDevices();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cpl, &QPushButton::clicked, this, [this] {
        // The desktop's sound settings: pavucontrol where it is installed.
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
        if (program.isEmpty() || !QProcess::startDetached(program, {})) {
            if (m_station.prompter())
                m_station.prompter()->MsgBox(m_station.language().LangText(
                    QStringLiteral("No sound settings program found (install pavucontrol).")));
        }
    });
}

// Disconnecting first keeps the listing's done handler from running while the dialog is being
// destroyed; the kill is then given at most 100 ms.
FrmGenOpt::~FrmGenOpt()
{
    if (m_lister) {
        m_lister->disconnect(this);
        m_lister->kill();
        m_lister->waitForFinished(100);
    }
    m_options.Form_Unload();
}

void FrmGenOpt::checkPasswordChange()
{
    if (!m_options.needsCurrentPassword())
        return;
    const Language& l = m_station.language();
    Prompter* p = m_station.prompter();
    // Without a prompter, or on cancel, the answer is empty and is checked as the current
    // password.
    const auto typed = p ? p->PasswordBox(l.LangText(QStringLiteral("Current password:")),
                                          l.LangText(QStringLiteral("Change Password")))
                         : std::nullopt;
    // Cancelled counts as wrong: the password box shows the stored one again.
    if (m_options.confirmCurrentPassword(typed.value_or(QString())))
        return;
    // refresh shows the value m_options kept in place of the rejected change.
    refresh();
    if (p)
        p->MsgBox(l.LangText(QStringLiteral("The password was not changed: the current password was not given.")));
}

void FrmGenOpt::listDevices()
{
    // Only one listing runs at a time, and none without a player program.
    if (m_lister)
        return;
    const QString program = m_station.playerProgram();
    if (program.isEmpty())
        return;
    m_refresh->setEnabled(false);
    m_lister = new QProcess(this);
    m_lister->setProgram(program);
    m_lister->setArguments(DeviceListArguments());
    m_lister->setStandardInputFile(QProcess::nullDevice());
    auto done = [this](bool ok) {
        QProcess* p = m_lister;
        // m_lister is cleared before anything else so a new listing can start; the output is still
        // read from p, whose deletion is deferred.
        m_lister = nullptr;
        p->disconnect(this);
        p->deleteLater();
        m_refresh->setEnabled(true);
        const QList<AudioDevice> list = ok ? ParseDeviceList(QString::fromUtf8(p->readAllStandardOutput()))
                                           : QList<AudioDevice>();
        // A failed listing keeps what was known.
        if (list.isEmpty())
            return;
        m_station.setDevices(list);
        m_options.listDevices(list, true);
        refreshDevices();
    };
    // Only a normal exit with code 0 counts as a successful listing.
    connect(m_lister, &QProcess::finished, this, [done](int code, QProcess::ExitStatus status) {
        done(status == QProcess::NormalExit && code == 0);
    });
    connect(m_lister, &QProcess::errorOccurred, this, [done](QProcess::ProcessError e) {
        // Only a failure to start needs handling here; a crash is also reported through finished.
        if (e == QProcess::FailedToStart)
            done(false);
    });
    // A listing still running after 10 s is killed, which ends in finished with a failed result;
    // the timer dies with the process if it has ended by then.
    QTimer::singleShot(10000, m_lister, [p = m_lister] { p->kill(); });
    m_lister->start();
}

void FrmGenOpt::refresh()
{
    for (int i = 0; i < m_boxes.size(); ++i)
        if (m_boxes[i]->text() != m_options.text(i))
            m_boxes[i]->setText(m_options.text(i));
    refreshDevices();
}

void FrmGenOpt::refreshDevices()
{
    m_devices->clear();
    // The player's own names ("Autoselect device") in the window's language.
    for (const QString& line : m_options.deviceLines())
        m_devices->addItem(m_station.language().LangText(line));
    m_devices->setEnabled(m_options.devicesEnabled());
    // A negative device index selects the first line.
    m_devices->setCurrentIndex(std::max(0, m_options.device()));
    m_apply->setEnabled(m_options.applyEnabled());
}
