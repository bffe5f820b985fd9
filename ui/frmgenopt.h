#pragma once

#include "core/generaloptions.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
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

    Station& m_station;
    GeneralOptions m_options;
    QList<QLineEdit*> m_boxes;
    QComboBox* m_devices = nullptr;
    QPushButton* m_apply = nullptr;
};
