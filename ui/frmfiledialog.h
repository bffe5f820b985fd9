#pragma once

#include "library/addfiles.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeView;
class QTreeWidget;
class QFileSystemModel;
class Station;

// The file chooser: a place and a folder, file types, the files with their
// X/O marks (in the Main List or not), listing of subfolders, and the mode's
// action: add to the Main List, or play a file from disk.
class FrmFileDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { AddToEntries, AddToInsert, PlayFromDisk };
    FrmFileDialog(Station& station, Mode mode, QWidget* parent = nullptr);

    void setFolder(const QString& folder);
    QString folder() const { return m_folder; }
    // The plain listing of the current folder.
    void listFolder();
    // Subfolders too, listed by file name or by path.
    void cmdIncl_Click(bool byPath);
    void cmdOK_Click();
    QList<FileItem>& items() { return m_items; }
    // In mode AddToInsert: the files chosen.
    QStringList chosen() const { return m_chosen; }

private:
    void SetOX();
    void UpDate();
    void waitControls(bool off);
    QStringList patterns() const;
    void syncSelection();
    void showTags();
    // Tells the operator which chosen files the last add left out, and why.
    void reportRejected();

    Station& m_station;
    Mode m_mode;
    QString m_folder;
    QList<FileItem> m_items;
    QStringList m_chosen;
    AddFiles m_adder;
    bool m_interrupted = false;
    QComboBox* drvList = nullptr;
    QLineEdit* tbxPath = nullptr;
    QTreeView* dirList = nullptr;
    QFileSystemModel* m_dirs = nullptr;
    QListWidget* lbxTypes = nullptr;
    QTreeWidget* filListBox = nullptr;
    QCheckBox* chkInfo = nullptr;
    QLineEdit* tbxSearch = nullptr;
    QLabel* lblListing = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* cmdInterrupt = nullptr;
    QList<QWidget*> m_controls;
};
