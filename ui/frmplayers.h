#pragma once

#include <QDialog>

class QTableWidget;
class QTimer;
class Station;

// The Players window: the four player instances (two main players, the
// identification player, the second player) with their state, file,
// position and volume as the playout saw them at its last tick, and a
// button to start each one afresh.
class FrmPlayers : public QDialog
{
    Q_OBJECT

public:
    FrmPlayers(Station& station, QWidget* parent = nullptr);
    // The table again from the playout's last look at the players.
    void refresh();
    QTableWidget* table() const { return m_table; }
    // The operator's restart of instance `row` (0..3); asks first when it
    // plays, as its sound stops.
    void restart(int row);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    Station& m_station;
    QTableWidget* m_table = nullptr;
    QTimer* m_timer = nullptr;
};
