#pragma once

#include "programming/scheduleeditor.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QListWidget;
class QRadioButton;
class Station;

// The schedule editor: the minutes of the day, and for the chosen minute its
// format, inserts, talk, days, dates and force, each change written at once.
class FrmSched : public QDialog
{
    Q_OBJECT

public:
    explicit FrmSched(Station& station, QWidget* parent = nullptr);
    ~FrmSched() override;
    ScheduleEditor& editor() { return m_editor; }
    // "Edit...": the insert, formats or talk editor, by the field last used.
    void cmdEdit_Click();
    void showMinutes(int view);
    void selectMinute(const QString& minute);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    static constexpr int UnknownRole = Qt::UserRole + 1;
    QString minute() const;
    void showSettings();
    void showValue(QComboBox* box, const QString& value);
    QString fieldKind() const;

    Station& m_station;
    ScheduleEditor m_editor;
    QListWidget* lbxTime = nullptr;
    QRadioButton* optShow[5] = {};
    QComboBox* m_format = nullptr;
    QComboBox* m_insertOne = nullptr;
    QComboBox* m_insertAll = nullptr;
    QComboBox* m_talkBefore = nullptr;
    QComboBox* m_talkAfter = nullptr;
    QCheckBox* m_oneRandom = nullptr;
    QCheckBox* m_allRandom = nullptr;
    QCheckBox* chkDay[8] = {};
    QCheckBox* chkForce = nullptr;
    QCheckBox* m_useFrom = nullptr;
    QCheckBox* m_useUntil = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_until = nullptr;
    int m_view = 0;
    QComboBox* m_field = nullptr; // the field last used, for "Edit..."
    bool m_showing = false;
};
