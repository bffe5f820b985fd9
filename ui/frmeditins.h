#pragma once

#include "programming/listeditor.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class Station;

// The list editor of the insert ("insert"), formats ("formats") and talk
// ("talk") files.
class FrmEditIns : public QDialog
{
    Q_OBJECT

public:
    FrmEditIns(Station& station, const QString& kind, QWidget* parent = nullptr);
    ListEditor& editor() { return m_editor; }
    // Selects the section of that name (the schedule editor's "Edit").
    void selectSection(const QString& name);

private:
    void refresh(int select);

    Station& m_station;
    QString m_kind;
    ListEditor m_editor;
    QListWidget* lbxItem = nullptr;
    QLineEdit* TextBox = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_delete = nullptr;
};
