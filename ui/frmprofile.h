#pragma once

#include <QDialog>

class QComboBox;
class Station;

// The profile panel: load a profile, save the current files as one, delete
// one, close.
class FrmProfile : public QDialog
{
    Q_OBJECT

public:
    explicit FrmProfile(Station& station, QWidget* parent = nullptr);
    void showPanel();
    void cmdProfLoadOK_Click();
    void cmdProfSaveOK_Click();
    // Deletes the profile chosen to load, after asking.
    void cmdProfDelete_Click();
    QComboBox* loadBox() const { return cboProfileLoad; }
    QComboBox* saveBox() const { return cboProfileSave; }

private:
    void fill();
    void report(const QString& message);
    void confirm(const char* what, const QString& name);

    Station& m_station;
    QComboBox* cboProfileLoad = nullptr;
    QComboBox* cboProfileSave = nullptr;
};
