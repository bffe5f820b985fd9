#pragma once

#include "core/stationwindow.h"

#include <QFont>
#include <QHash>
#include <QLocale>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class CueListView;
class FrmAbout;
class FrmProfile;
class FrmSpeakers;
class SpeakerPanel;
class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSizeGrip;
class QSlider;
class Station;
struct Constants;

// The main window: the Main, Cue, History and Song Info lists, the operator
// buttons, clock, format and mode labels, progress bar, message box, second
// player controls and the menus, over the station's logic.
class FrmMain : public QMainWindow, public StationWindow
{
    Q_OBJECT

public:
    explicit FrmMain(Station& station, QWidget* parent = nullptr);
    ~FrmMain() override;

    // StationWindow
    void LangCtrLoad(bool store) override;
    void showAbout() override;
    void LangCtrLblFormat() override;
    WindowPlacement placement() const override;
    void closeWindows() override;
    void formatChanged() override { LangCtrLblFormat(); }
    void hideFormatChooser() override;
    void editModeChanged(bool edit) override;
    void settingsReloaded() override;

    // The windows the menus open.
    void mnuGenOpt_Click();
    // The file chooser: adding to the Main List, or playing a file from disk.
    void mnuAdd_Click(bool playFromDisk);
    void mnuSpeakers_Click();
    void mnuProfile_Click();
    void mnuEditEnabled_Click();
    // Edit > Measure Loudness: starts measuring the entries not measured yet
    // in the background, or stops the run going on (edit mode only).
    void mnuMeasure_Click();
    void cmdPassOK_Click();
    // Colour scheme 1 (own colours) or 0 (the desktop's).
    void mnuColor_Click(int scheme);
    FrmSpeakers* speakerWindow() const { return m_speakers; }
    FrmProfile* profileWindow() const { return m_profile; }

    // Switches the whole window to a language and rebuilds the Language menu.
    void LangChoice(const QString& language);
    // Restores the placement saved in the Position section, fitted to the
    // screen.
    void restorePlacement();
    // The mode captions and colours of the buttons and the Auto label.
    void refreshModeCaptions();
    // The first tick's window work: the About box closes.
    void firstTick();
    // A control or menu item by its name (also "mnuBtn3", "cmd2ndPlyr1").
    QObject* control(const QString& name) const;
    // The Main List entries selected.
    QList<int> selectedEntries() const;
    void showInfo(int entry);
    // The Song Info List again after entries changed or were renumbered: the
    // same file, found by its path.
    void refreshInfo();

    // The text size of the clock, countdowns and now-playing title, as a
    // factor of what the window's size gives (saved with the placement).
    double fontScale() const { return m_fontScale; }
    void setFontScale(double scale);
    // The Cue List's air times, the next-item mark and the countdown to the
    // next scheduled event, as of `now` (each second).
    void refreshOnAirDisplay(const QDateTime& now);
    void refreshCueTimes(const QDateTime& now);
    // The Main List's optional columns (1 length, 2 category, 3 last played),
    // kept in the Position section of the settings.
    void showMainColumn(int column, bool on);
    // The keys and what they do, for Help > Keyboard Shortcuts.
    QString shortcutList() const;

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void changeEvent(QEvent* e) override;
    // Locked: back to the full screen, in front (after the window manager
    // iconified it, showed the desktop or moved it off the screen).
    void keepLockedInFront();

private:
    void buildWidgets();
    void buildOnAirRow(QWidget* central, class QVBoxLayout* top);
    void assignShortcuts();
    void scaleFonts();
    void buildStationWindows();
    void EditModeCaption();
    // Locking: every window that edits closes; the ones kept (the restart
    // warning, messages, About) are raised over the full-screen window.
    void closeEditingWindows();
    void raiseKeptWindows();
    // The window as it was before the lock, fitted to the screen it is on.
    void restoreNormalPlacement();
    QMargins frameMargins() const;
    void mnuLog_Click();
    void applyColours();
    void applySettings();
    void buildMenus();
    // The measuring command's menu item and its line in the status bar.
    void buildMeasureCommand(QMenu* menu);
    void showMeasuring(int done, int total, int secondsLeft);
    void measuringFinished();
    void connectStation();
    void notYet();
    void rebuildLanguageMenu();
    void showAlert();
    void setToolTips();
    void toggleOption(QAction* action, bool Constants::* flag, const QString& key);
    QSet<int> selectedRows(QListView* view) const;
    QAction* addAction(QMenu* menu, const QString& name, const QString& caption);

    Station& m_station;
    QHash<QString, QObject*> m_named;
    QPointer<FrmAbout> m_about;
    std::unique_ptr<SpeakerPanel> m_speakerPanel;
    FrmSpeakers* m_speakers = nullptr;
    FrmProfile* m_profile = nullptr;
    QFrame* framePass = nullptr;
    QLineEdit* txtPass = nullptr;
    QPushButton* cmdPassOK = nullptr;
    QWidget* m_feedData = nullptr; // "mwlData": the title on air
    QWidget* m_feedTime = nullptr; // "mwlTime": its length in seconds

    QLabel* lblTime = nullptr;
    QLabel* lblDate = nullptr;
    QLabel* lblFormat = nullptr;
    QComboBox* cboFrmtChg = nullptr;
    QLabel* lblAuto = nullptr;
    QLabel* lblAlert = nullptr;
    QString m_deadAir; // "Dead air: nothing heard from player 1 (wa1)"
    QString m_silence; // "Nothing on air for mm:ss"
    QString m_alert;   // the last file that would not play
    QString m_notSaved; // the last file that could not be saved, and when
    QPointer<class QMessageBox> m_notSavedBox; // the same over an open dialog
    QLabel* lblSort = nullptr;
    QListView* lbxMain = nullptr;
    QListView* lbxCue = nullptr;
    QListView* lbxHist = nullptr;
    QListWidget* lbxInfo = nullptr;
    QFrame* frameSearch = nullptr;
    QLineEdit* tbxSearch = nullptr;
    QCheckBox* chkArtist = nullptr;
    QCheckBox* chkSong = nullptr;
    QCheckBox* chkInfo = nullptr;
    QPushButton* btnSort[3] = {nullptr, nullptr, nullptr};
    QPushButton* btnCue = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnPlay = nullptr;
    QPushButton* btnFade = nullptr;
    QPushButton* btnCut = nullptr;
    QPushButton* btnAuto = nullptr;
    QPushButton* btnNext = nullptr;
    QAction* mnuNext = nullptr;
    CueListView* m_cueView = nullptr;
    class MainListColumns* m_mainColumns = nullptr;
    QLabel* lblNowPlaying = nullptr;
    QLabel* lblTimeLeft = nullptr;
    QLabel* lblNextEvent = nullptr;
    double m_fontScale = 1.0;
    QFont m_baseFont;
    bool m_timeLeftWarning = false;
    bool m_cueTimesDue = false;
    QLocale m_locale; // of the window's language: the date
    QString m_secondFile;  // the second player's file, and its title
    QString m_secondTitle;
    QPointer<class FrmPlayers> m_playersWindow;
    bool m_keyNavigation = false; // a key is moving through the Main List
    QProgressBar* lblProgBar = nullptr;
    QLabel* lblMeasure = nullptr; // the measuring's progress, in the status bar
    QPlainTextEdit* tbxMessage = nullptr;
    QPushButton* cmd2ndPlyr[3] = {nullptr, nullptr, nullptr};
    QSlider* hsPlyr2 = nullptr;
    QLabel* lblPlyr2Time = nullptr;
    QSizeGrip* picSize = nullptr;
    QAction* mnuBtn[9] = {};
    QMenu* mnuLang = nullptr;
    QActionGroup* m_languages = nullptr;
    QAction* mnuShowInvisible = nullptr;
    QAction* mnuShowTool = nullptr;
    QAction* mnuForceAuto = nullptr;
    int m_infoEntry = 0;
    QString m_infoPath; // the file of m_infoEntry
    // The normal (not full-screen) geometry while locked, and whether the
    // window was maximised before.
    QRect m_normalGeometry;
    bool m_normalMaximized = false;
    QMargins m_normalFrame;
    QString m_lastFolder;
    int m_lastHoverRow = -1;
    bool m_updatingSlider = false;
};
