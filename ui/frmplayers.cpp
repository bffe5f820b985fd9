/*
 * Shows the playout's four player instances in a read-only table and lets the operator restart
 * each one. The constructor builds four rows of five text cells plus a Restart button, then fills
 * them once. While the dialog is shown, a 500 ms timer calls refresh; hiding it stops the timer,
 * so the table is polled only while visible. refresh and restart both read Playout::playerStates,
 * whose order matches the table rows and the Roles names. restart asks before restarting an
 * instance that is playing or paused, then refreshes so the new state shows at once.
 */
#include "ui/frmplayers.h"

#include "core/prompter.h"
#include "playout/playout.h"
#include "shell/language.h"
#include "station/station.h"
#include "ui/langctrl.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Indexed by table row, so the fourth entry must stay the second player, the one restart sends to
// Station::restartSecondPlayer.
const char* const Roles[] = {"Main player 1", "Main player 2", "Identification player", "Second player"};

// Status 1 and 3 are the only states restart treats as active, and -1 means the player did not
// answer; any other code, 0 included, reads as Stopped.
QString StateText(int status)
{
    switch (status) {
    case 1:
        return QStringLiteral("Playing");
    case 3:
        return QStringLiteral("Paused");
    case -1:
        return QStringLiteral("Not answering");
    default:
        return QStringLiteral("Stopped");
    }
}

} // namespace

FrmPlayers::FrmPlayers(Station& station, QWidget* parent)
    : QDialog(parent)
    , m_station(station)
{
    setObjectName(QStringLiteral("frmPlayers"));
    const Language& language = station.language();
    setWindowTitle(language.LangText(QStringLiteral("Players")));
    auto* top = new QVBoxLayout(this);
    m_table = new QTableWidget(4, 6, this);
    m_table->setObjectName(QStringLiteral("tblPlayers"));
    QStringList headers;
    // The sixth column holds the Restart buttons and gets an empty header instead of a translation
    // of an empty string.
    for (const char* h : {"Player", "State", "File name", "Position", "Volume", ""})
        headers << (h[0] ? language.LangText(QLatin1String(h)) : QString());
    m_table->setHorizontalHeaderLabels(headers);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    for (int row = 0; row < 4; ++row) {
        // Only columns 0 to 4 get items, and refresh relies on item(row, c) being non-null for
        // them; column 5 holds a cell widget instead.
        for (int c = 0; c < 5; ++c)
            m_table->setItem(row, c, new QTableWidgetItem);
        auto* button = new QPushButton(language.LangText(QStringLiteral("Restart")), m_table);
        button->setObjectName(QStringLiteral("cmdRestartPlayer%1").arg(row));
        connect(button, &QPushButton::clicked, this, [this, row] { restart(row); });
        m_table->setCellWidget(row, 5, button);
    }
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    top->addWidget(m_table);
    auto* close = new QPushButton(language.LangText(QStringLiteral("Close")), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    top->addLayout(buttons);
    resize(760, 220);
    // Twice a second while shown; the values are the tick's, so nothing waits.
    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &FrmPlayers::refresh);
    refresh();
}

void FrmPlayers::refresh()
{
    const Language& language = m_station.language();
    const QList<Playout::PlayerState> states = m_station.playout().playerStates();
    // If the playout reports fewer than four states, the remaining rows keep their last text.
    for (int row = 0; row < 4 && row < states.size(); ++row) {
        const Playout::PlayerState& s = states[row];
        m_table->item(row, 0)->setText(language.LangText(QLatin1String(Roles[row])) + QStringLiteral(" (")
                                       + s.cls + QLatin1Char(')'));
        m_table->item(row, 1)->setText(language.LangText(StateText(s.status)));
        m_table->item(row, 2)->setText(QFileInfo(s.file).fileName());
        m_table->item(row, 2)->setToolTip(s.file);
        // A length of 0 or less leaves the position blank rather than showing zeros.
        m_table->item(row, 3)->setText(s.length > 0 ? MinSec(s.position) + QStringLiteral(" / ") + MinSec(s.length)
                                                    : QString());
        // The volume is scaled so that 255 shows as 100 %: for example, 128 gives 12800 / 255 =
        // 50.2, which is rounded to "50 %".
        m_table->item(row, 4)->setText(QStringLiteral("%1 %").arg(std::lround(s.volume * 100.0 / 255)));
    }
}

void FrmPlayers::restart(int row)
{
    const QList<Playout::PlayerState> states = m_station.playout().playerStates();
    if (row < 0 || row >= states.size())
        return;
    const Language& language = m_station.language();
    // A playing instance stops sounding when it is started afresh.
    if (states[row].status == 1 || states[row].status == 3) {
        // Without a prompter there is no way to ask, so an active player is left alone.
        if (!m_station.prompter()
            || !m_station.prompter()->YesNo(language.LangText(QStringLiteral("This player is playing; restarting it stops its sound. Restart it?")),
                                            windowTitle()))
            return;
    }
    // Row 3 is restarted through the station, while rows 0 to 2 map to playout players 1 to 3.
    if (row == 3)
        m_station.restartSecondPlayer();
    else
        m_station.playout().restartPlayer(row + 1);
    refresh();
}

void FrmPlayers::showEvent(QShowEvent* e)
{
    refresh();
    // The refresh just before this makes the table current at once instead of after the first 500
    // ms tick.
    m_timer->start();
    QDialog::showEvent(e);
}

void FrmPlayers::hideEvent(QHideEvent* e)
{
    m_timer->stop();
    QDialog::hideEvent(e);
}
