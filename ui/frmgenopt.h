#pragma once

#include "core/generaloptions.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QProcess;
class QPushButton;
class Station;

// "Merrowin General Options": one row per option (label, box, unit), the
// output device of the second player, Apply, OK, Cancel and the desktop's
// sound settings.
class FrmGenOpt : public QDialog
{
    Q_OBJECT

public:
    explicit FrmGenOpt(Station& station, QWidget* parent = nullptr);
    ~FrmGenOpt() override;
    GeneralOptions& options() { return m_options; }
    QLineEdit* box(int row) const { return m_boxes.value(row); }

private:
    void refresh();
    void refreshDevices();
    // The player lists the output devices afresh, in the background.
    void listDevices();
    // A changed password needs the current one; without it the password
    // stays as it is (the other options are applied).
    void checkPasswordChange();

    Station& m_station;
    GeneralOptions m_options;
    QList<QLineEdit*> m_boxes;
    QComboBox* m_devices = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_refresh = nullptr;
    QProcess* m_lister = nullptr;
};
