#pragma once

#include "speech/speakerpanel.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class Station;

// The speaker panel: the speakers, each one's voice, names, speed, pitch
// and gain; Add, Delete (always the last speaker), Test, Close.
class FrmSpeakers : public QDialog
{
    Q_OBJECT

public:
    FrmSpeakers(Station& station, SpeakerPanel& panel, QWidget* parent = nullptr);
    void showPanel();

private:
    void refresh();

    Station& m_station;
    SpeakerPanel& m_panel;
    QListWidget* lbxSpk = nullptr;
    QComboBox* cboSpkr = nullptr;
    QLineEdit* tbxGender = nullptr;
    QLineEdit* tbxNameLang = nullptr;
    QLineEdit* tbxName1st = nullptr;
    QLineEdit* tbxNameLast = nullptr;
    QSlider* vsb[3] = {nullptr, nullptr, nullptr};
    QLineEdit* tbx[3] = {nullptr, nullptr, nullptr};
    bool m_refreshing = false;
};
