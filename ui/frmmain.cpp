// The main window's controls and their wiring to the station.

#include "ui/frmmain.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/inifile.h"
#include "library/listcommands.h"
#include "library/mainlist.h"
#include "library/songlibrary.h"
#include "playout/playout.h"
#include "programming/programming.h"
#include "station/station.h"
#include "ui/activityfilter.h"
#include "ui/cuelistview.h"
#include "ui/mainlistcolumns.h"

#include <QHeaderView>
#include "ui/feedwindow.h"
#include "speech/speakerpanel.h"
#include "ui/frmabout.h"
#include "ui/keyfilter.h"
#include "ui/langctrl.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Saved window positions use a unit fifteen times finer than a pixel: placement() multiplies by
// this and restorePlacement() divides by it, so a width of 1100 pixels is written as 16500 and
// read back as 1100.
constexpr double TwipsPerPixel = 15;

// Creates a widget of type T under the parent, gives it the object name and records it in the name
// table, so control() can later find it by the same string. The Qt parent owns the widget; the
// table only points at it. A repeated name replaces the earlier entry, because QHash::insert
// overwrites.
template<typename T>
T* Named(QWidget* parent, const QString& name, QHash<QString, QObject*>& named)
{
    auto* w = new T(parent);
    w->setObjectName(name);
    named.insert(name, w);
    return w;
}

// Turns a packed 0xRRGGBB value into a style sheet rule, padded to six hex digits: 0x0000ff
// becomes "background-color: #0000ff;" rather than "#ff".
QString Css(int rgb)
{
    return QStringLiteral("background-color: #%1;").arg(rgb, 6, 16, QLatin1Char('0'));
}

// Used for the first resize, for a restored place that is too small or off screen, and by
// FitToScreen for an invalid rectangle.
constexpr QSize DefaultSize(1100, 720);

// A window geometry (without its frame) moved and shrunk until the window
// and its frame lie inside the available part of the screen.
QRect FitToScreen(QRect wanted, const QRect& available, const QMargins& frame)
{
    // With no known screen area there is nothing to fit against, so the rectangle comes back
    // unchanged, even if it is invalid.
    if (available.isEmpty())
        return wanted;
    // The area the client geometry may cover once room for the frame is kept on every side.
    const QRect inner = available.marginsRemoved(frame);
    // An invalid wanted rectangle becomes the default size at the origin; the clamps below then
    // move it into the screen.
    if (!wanted.isValid())
        wanted = QRect(QPoint(0, 0), DefaultSize);
    // A frame as large as the available area leaves no room, so the default or wanted rectangle is
    // returned as it stands.
    if (inner.isEmpty())
        return wanted;
    // Shrinking comes first so the position clamps below always have a solution: the size never
    // exceeds the inner area.
    wanted.setSize(wanted.size().boundedTo(inner.size()));
    // The left edge is at most inner.right() - width + 1, so the right edge stays inside, and at
    // least inner.left(). For example, with inner 0..1919, width 1100 and left 1500: min(1500,
    // 820) = 820, then max(0, 820) = 820.
    wanted.moveLeft(std::max(inner.left(), std::min(wanted.left(), inner.right() - wanted.width() + 1)));
    // The same clamp applied vertically, using top, bottom and height.
    wanted.moveTop(std::max(inner.top(), std::min(wanted.top(), inner.bottom() - wanted.height() + 1)));
    return wanted;
}

} // namespace

FrmMain::FrmMain(Station& station, QWidget* parent)
    : QMainWindow(parent)
    , m_station(station)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("The Merrowin Radio Vize"));
    // The widgets come first, because the menus, the station windows and the callbacks set up in
    // connectStation all refer to the controls it creates.
    buildWidgets();
    buildMenus();
    buildStationWindows();
    connectStation();
    // The now-playing feed for other programs: two hidden windows whose
    // titles carry the title on air and its length.
    m_feedData = new FeedWindow(QStringLiteral("mwlData"));
    m_feedTime = new FeedWindow(QStringLiteral("mwlTime"));
    // A starting size only; restorePlacement may later replace it with the saved place.
    resize(DefaultSize);
    // Locked, the keys that leave the program stay with it; work in any of
    // its windows keeps an unlocked station from locking itself.
    qApp->installEventFilter(new KeyFilter(m_station.log(), [this] { return !m_station.editMode(); }, this));
    qApp->installEventFilter(new ActivityFilter([this] { m_station.noteActivity(); }, this));
}

FrmMain::~FrmMain()
{
    // The not-saved callback captures this and touches its widgets, so it is cleared before the
    // window goes. A save failing afterwards then cannot reach a destroyed window.
    m_station.log().setNotSaved({});
    delete m_feedData;
    delete m_feedTime;
}

void FrmMain::buildWidgets()
{
    // The layout runs top to bottom: header, alert, on-air row, the lists, the operator buttons,
    // progress, messages and the second player. The wiring comes last, once every control exists.
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* top = new QVBoxLayout(central);

    // Clock, date, format and mode.
    auto* header = new QHBoxLayout;
    lblTime = Named<QLabel>(central, "lblTime", m_named);
    lblDate = Named<QLabel>(central, "lblDate", m_named);
    lblFormat = Named<QLabel>(central, "lblFormat", m_named);
    lblFormat->setProperty("noCaption", true);
    // Hidden until it is shown elsewhere; it hides again once a format is chosen in the activated
    // handler below.
    cboFrmtChg = Named<QComboBox>(central, "cboFrmtChg", m_named);
    cboFrmtChg->hide();
    lblAuto = Named<QLabel>(central, "lblAuto", m_named);
    lblAuto->setText(QStringLiteral("Auto Soon Starting"));
    // The clock uses a bold font 1.6 times the label's default point size.
    QFont big = lblTime->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    lblTime->setFont(big);
    // A fixed margin and a minimum width of 160 keep the format and mode labels from jumping as
    // their texts change.
    for (QLabel* l : {lblFormat, lblAuto}) {
        l->setAlignment(Qt::AlignCenter);
        l->setMargin(4);
        l->setMinimumWidth(160);
    }
    // Watched for a double-click, which eventFilter turns into the format change command.
    lblFormat->installEventFilter(this);
    header->addWidget(lblTime);
    // Date, format and mode share the spare width equally; the clock keeps its natural width.
    header->addWidget(lblDate, 1);
    header->addWidget(lblFormat, 1);
    header->addWidget(cboFrmtChg);
    header->addWidget(lblAuto, 1);
    top->addLayout(header);
    // What the operator must see at once: dead air, silence on air, a file
    // that would not play. Hidden while there is nothing to say.
    lblAlert = Named<QLabel>(central, "lblAlert", m_named);
    lblAlert->setProperty("noCaption", true);
    lblAlert->setStyleSheet(QStringLiteral("background-color: #c00000; color: white; font-weight: bold; padding: 4px;"));
    lblAlert->setWordWrap(true);
    lblAlert->hide();
    top->addWidget(lblAlert);
    buildOnAirRow(central, top);

    // The lists.
    auto* split = new QSplitter(Qt::Horizontal, central);
    auto* left = new QWidget(split);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    // Hidden until it is shown elsewhere; Search and Cancel both hide it again.
    frameSearch = Named<QFrame>(left, "frameSearch", m_named);
    auto* search = new QGridLayout(frameSearch);
    tbxSearch = Named<QLineEdit>(frameSearch, "tbxSearch", m_named);
    chkArtist = Named<QCheckBox>(frameSearch, "chkArtist", m_named);
    chkArtist->setText(QStringLiteral("Artist"));
    chkArtist->setChecked(true);
    chkSong = Named<QCheckBox>(frameSearch, "chkSong", m_named);
    chkSong->setText(QStringLiteral("Song"));
    chkSong->setChecked(true);
    chkInfo = Named<QCheckBox>(frameSearch, "chkInfo", m_named);
    chkInfo->setText(QStringLiteral("Info"));
    auto* ok = Named<QPushButton>(frameSearch, "cmdSearchOK", m_named);
    ok->setText(QStringLiteral("Search"));
    ok->setDefault(true);
    auto* cancel = Named<QPushButton>(frameSearch, "cmdSearchCancel", m_named);
    cancel->setText(QStringLiteral("Cancel"));
    // Row 0 is the search text across all three columns, row 1 the three field check boxes, row 2
    // Search and Cancel under the last two.
    search->addWidget(tbxSearch, 0, 0, 1, 3);
    search->addWidget(chkArtist, 1, 0);
    search->addWidget(chkSong, 1, 1);
    search->addWidget(chkInfo, 1, 2);
    search->addWidget(ok, 2, 1);
    search->addWidget(cancel, 2, 2);
    frameSearch->hide();
    lblSort = Named<QLabel>(left, "lblSort", m_named);
    lblSort->setProperty("noCaption", true);
    lblSort->hide();
    lbxMain = Named<QListView>(left, "lbxMain", m_named);
    // The view shows the station's Main List model and does not own it.
    lbxMain->setModel(&m_station.lists().mainList());
    // Its columns, under a header that sorts by them.
    m_mainColumns = new MainListColumns(lbxMain, m_station.library(),
                                        [this](int field) { m_station.lists().ListMain(field); }, left);
    lbxMain->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbxMain->setUniformItemSizes(true); // smooth with 100,000 lines
    // With mouse tracking on, move events arrive without a button held, which the hover display in
    // eventFilter needs.
    lbxMain->setMouseTracking(true);
    // The viewport receives the mouse events and the view receives the key presses; eventFilter
    // tells them apart by the watched object.
    lbxMain->viewport()->installEventFilter(this);
    lbxMain->installEventFilter(this);
    leftLayout->addWidget(frameSearch);
    leftLayout->addWidget(lblSort);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(0);
    headerRow->addWidget(m_mainColumns->header(), 1);
    // Over the list's scroll bar: no column.
    headerRow->addSpacing(lbxMain->style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                          + 2 * lbxMain->frameWidth());
    leftLayout->addLayout(headerRow);
    leftLayout->addWidget(lbxMain, 1);

    auto* right = new QSplitter(Qt::Vertical, split);
    // Each list under its name.
    auto titled = [this, right](const QString& label, const char* caption, QWidget* list) {
        auto* box = new QWidget(right);
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        auto* title = Named<QLabel>(box, label, m_named);
        title->setText(QLatin1String(caption));
        l->addWidget(title);
        list->setParent(box);
        l->addWidget(list, 1);
    };
    lbxCue = Named<QListView>(right, "lbxCue", m_named);
    // The proxy asks the playout for each line's caption, given the cue list and a row, and wraps
    // the library's cue list as its source.
    m_cueView = new CueListView(
        [this](int row) { return m_station.playout().cueLineCaption(m_station.library().cueList(), row); }, this);
    m_cueView->setSourceModel(&m_station.library().cueList());
    lbxCue->setModel(m_cueView);
    // Lines are carried to another place with the mouse; Delete takes the
    // selected ones off (ads and scheduled inserts stay).
    new CueListDrag(lbxCue, [this](int from, int to) { m_station.playout().moveCueLine(from, to); });
    lbxCue->installEventFilter(this);
    // The air times follow every change of the Cue List, once the change is
    // complete (a line taken off as its item starts: the player's new
    // length and position are known by the end of that tick).
    auto later = [this] {
        if (m_cueTimesDue)
            return;
        m_cueTimesDue = true;
        QTimer::singleShot(0, this, [this] {
            // The flag is cleared before refreshing, so a change made during the refresh schedules
            // another.
            m_cueTimesDue = false;
            refreshCueTimes(m_station.clock().now());
        });
    };
    // These two signals share a signature and can be connected in a loop. The lambda ignores the
    // signal's arguments, which Qt allows.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_cueView, signal, this, later);
    connect(m_cueView, &QAbstractItemModel::rowsMoved, this, later);
    connect(m_cueView, &QAbstractItemModel::modelReset, this, later);
    lbxCue->setSelectionMode(QAbstractItemView::ExtendedSelection);
    titled(QStringLiteral("lblCue"), "Cue List", lbxCue);
    lbxHist = Named<QListView>(right, "lbxHist", m_named);
    lbxHist->setModel(&m_station.library().histList());
    titled(QStringLiteral("lblHist"), "History List", lbxHist);
    lbxInfo = Named<QListWidget>(right, "lbxInfo", m_named);
    titled(QStringLiteral("lblInfo"), "Song Info List", lbxInfo);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    top->addWidget(split, 1);

    // The operator buttons.
    auto* buttons = new QHBoxLayout;
    // Pairs each button's member pointer with its caption. names[] is a parallel array with the
    // same order and the same eight entries, read by the same index. Only btnSort[1] and
    // btnSort[2] are made here.
    const std::pair<QPushButton**, const char*> made[] = {
        {&btnSort[1], "Sort By Artist"}, {&btnSort[2], "Sort By Song"}, {&btnCue, "Cue"},
        {&btnClear, "Clear"}, {&btnPlay, "Play"}, {&btnFade, "Fade Out And Stop"}, {&btnCut, "Cut"},
        {&btnAuto, "Change to Manual"}};
    const char* names[] = {"btnSort1", "btnSort2", "btnCue", "btnClear", "btnPlay", "btnFade", "btnCut", "btnAuto"};
    for (size_t i = 0; i < std::size(made); ++i) {
        *made[i].first = Named<QPushButton>(central, names[i], m_named);
        (*made[i].first)->setText(QLatin1String(made[i].second));
        buttons->addWidget(*made[i].first);
    }
    top->addLayout(buttons);

    lblProgBar = Named<QProgressBar>(central, "lblProgBar", m_named);
    lblProgBar->setTextVisible(true);
    // A range of 0..1 with value 0 and an empty format shows an empty bar, with no percent text,
    // until the playout first reports progress.
    lblProgBar->setRange(0, 1);
    lblProgBar->setValue(0);
    lblProgBar->setFormat(QString());
    top->addWidget(lblProgBar);

    tbxMessage = Named<QPlainTextEdit>(central, "tbxMessage", m_named);
    tbxMessage->setReadOnly(true);
    // Older messages are dropped once there are more than 200 blocks.
    tbxMessage->setMaximumBlockCount(200);
    // Fixed at four text lines plus 12 pixels for the frame and margins.
    tbxMessage->setFixedHeight(tbxMessage->fontMetrics().lineSpacing() * 4 + 12);
    top->addWidget(tbxMessage);

    // The second player.
    auto* second = new QHBoxLayout;
    const char* marks[] = {">", "| |", "#"};
    // Each button's index i is what cmd2ndPlyr_Click receives in the wiring below.
    for (int i = 0; i < 3; ++i) {
        cmd2ndPlyr[i] = Named<QPushButton>(central, QStringLiteral("cmd2ndPlyr%1").arg(i), m_named);
        cmd2ndPlyr[i]->setText(QLatin1String(marks[i]));
        cmd2ndPlyr[i]->setProperty("noCaption", true);
        cmd2ndPlyr[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        second->addWidget(cmd2ndPlyr[i]);
    }
    hsPlyr2 = Named<QSlider>(central, "hsPlyr2", m_named);
    hsPlyr2->setOrientation(Qt::Horizontal);
    // An empty range until the secondPlayer callback sets the length of what is playing.
    hsPlyr2->setRange(0, 0);
    lblPlyr2Time = Named<QLabel>(central, "lblPlyr2Time", m_named);
    second->addWidget(hsPlyr2, 1);
    second->addWidget(lblPlyr2Time);
    second->addStretch(0);
    top->addLayout(second);

    // One resize handle only: the status bar's own grip is switched off. firstTick and changeEvent
    // set its visibility.
    picSize = new QSizeGrip(this);
    picSize->setObjectName(QStringLiteral("picSize"));
    m_named.insert(QStringLiteral("picSize"), picSize);
    statusBar()->addPermanentWidget(picSize);
    statusBar()->setSizeGripEnabled(false);

    // Wiring.
    Playout& playout = m_station.playout();
    ListCommands& lists = m_station.lists();
    // The Main List maps a view row to a library entry number; the Song Info List shows that
    // entry.
    connect(lbxMain, &QListView::clicked, this, [this](const QModelIndex& i) {
        showInfo(m_station.lists().mainList().number(i.row()));
    });
    connect(lbxMain, &QListView::doubleClicked, this, [this](const QModelIndex& i) {
        m_station.programming().CueAdd(m_station.lists().mainList().number(i.row()), false, QString());
    });
    // Moving through the Main List with the keys shows each line as a click does.
    connect(lbxMain->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
        if (i.isValid() && m_keyNavigation)
            showInfo(m_station.lists().mainList().number(i.row()));
    });
    // Lines in the Cue and History lists carry their entry number in NumberRole.
    auto showListEntry = [this](const QModelIndex& i) { showInfo(i.data(ItemList::NumberRole).toInt()); };
    connect(lbxCue, &QListView::clicked, this, showListEntry);
    connect(lbxHist, &QListView::clicked, this, showListEntry);
    // Finds the entry's row in the Main List; a negative row means the entry is not listed there,
    // and nothing is selected.
    auto selectInMain = [this](const QModelIndex& i) {
        const int row = m_station.lists().mainList().rowOf(i.data(ItemList::NumberRole).toInt());
        if (row < 0)
            return;
        lbxMain->setCurrentIndex(lbxMain->model()->index(row, 0));
        lbxMain->scrollTo(lbxMain->currentIndex());
    };
    connect(lbxCue, &QListView::doubleClicked, this, selectInMain);
    connect(lbxHist, &QListView::doubleClicked, this, selectInMain);
    // A negative row comes while the list is emptied or has no current line and is ignored. The
    // menu twin mnuBtn[2] copies the button's final text.
    connect(lbxInfo, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        m_station.lists().lbxInfo_Click(row);
        LangCtrl::setCaption(btnSort[2], QStringLiteral("Sort By") + QLatin1Char(' ')
                                             + m_station.library().Entries(m_station.lists().infoField(), 0),
                             m_station.language());
        btnSort[2]->setText(m_station.lists().sortCaption());
        mnuBtn[2]->setText(btnSort[2]->text());
    });
    connect(lbxInfo, &QListWidget::itemDoubleClicked, this, [this] {
        // Edits the info of the selected Main List entries, then shows the same entry again so the
        // edited values appear.
        m_station.lists().mnuEdInfo_Click(selectedEntries());
        showInfo(m_infoEntry);
    });
    connect(btnSort[1], &QPushButton::clicked, this, [&lists] { lists.ListMain(Field::Artist); });
    connect(btnSort[2], &QPushButton::clicked, this, [&lists] { lists.ListMain(lists.infoField()); });
    // Cue takes the selected Main List entries in list order; Clear and Play take the set of
    // selected Cue List rows.
    connect(btnCue, &QPushButton::clicked, this, [this, &playout] { playout.btnCue_Click(selectedEntries()); });
    connect(btnClear, &QPushButton::clicked, this, [this, &playout] { playout.btnClear_Click(selectedRows(lbxCue)); });
    connect(btnPlay, &QPushButton::clicked, this, [this, &playout] { playout.btnPlay_Click(selectedRows(lbxCue)); });
    connect(btnFade, &QPushButton::clicked, this, [&playout] { playout.btnFade_Click(); });
    connect(btnCut, &QPushButton::clicked, this, [&playout] { playout.btnCut_Click(); });
    connect(btnNext, &QPushButton::clicked, this, [this, &playout] {
        // The on-air display is refreshed only when the playout reports that Next acted.
        if (playout.btnNext_Click())
            refreshOnAirDisplay(m_station.clock().now());
    });
    connect(btnAuto, &QPushButton::clicked, this, [this, &playout] {
        playout.btnAuto_Click();
        refreshModeCaptions();
    });
    for (int i = 0; i < 3; ++i)
        connect(cmd2ndPlyr[i], &QPushButton::clicked, this, [this, i, &playout] {
            // A button passes the one selected Main List entry, or 0 when none or several are
            // selected.
            const QList<int> sel = selectedEntries();
            playout.cmd2ndPlyr_Click(i, sel.size() == 1 ? sel.first() : 0);
        });
    connect(hsPlyr2, &QSlider::valueChanged, this, [this, &playout](int v) {
        // While the secondPlayer callback moves the slider, m_updatingSlider is set, so a move
        // made by code is not sent back to the player as a seek.
        if (!m_updatingSlider)
            playout.hsPlyr2_Change(v);
    });
    connect(ok, &QPushButton::clicked, this, [this, &lists] {
        frameSearch->hide();
        // The frame is hidden before searching; the search uses the text and the three field check
        // boxes.
        lists.cmdSearchOK_Click(tbxSearch->text(), chkArtist->isChecked(), chkSong->isChecked(), chkInfo->isChecked());
    });
    connect(tbxSearch, &QLineEdit::returnPressed, ok, &QPushButton::click);
    connect(cancel, &QPushButton::clicked, frameSearch, &QFrame::hide);
    // activated fires only on a choice by the user, not on changes made by code. The chooser is
    // hidden afterwards and the format label redrawn.
    connect(cboFrmtChg, &QComboBox::activated, this, [this](int i) {
        m_station.programming().cboFrmtChg_Click(cboFrmtChg->itemText(i));
        cboFrmtChg->hide();
        LangCtrLblFormat();
    });
}

bool FrmMain::eventFilter(QObject* watched, QEvent* e)
{
    // Key presses arrive here from the two views themselves, on which the filter was installed.
    if (e->type() == QEvent::KeyPress && (watched == lbxMain || watched == lbxCue)) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Return in the Main List cues the selection, as the Cue button does.
        if (watched == lbxMain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            if (btnCue->isEnabled())
                btnCue->click();
            // Return is consumed even when Cue is disabled, so it does nothing else in the Main
            // List.
            return true;
        }
        if (watched == lbxCue && key == Qt::Key_Delete) {
            // Delete takes the selected Cue List rows to the playout and is consumed.
            m_station.playout().removeCueLines(selectedRows(lbxCue));
            return true;
        }
        // The line the keys move to is shown in the Song Info List.
        if (watched == lbxMain) {
            // The flag stays true only until the zero-delay timer fires, which is after this key
            // press is handled. The currentChanged it causes falls in between, so only key moves
            // reach showInfo through that connection.
            m_keyNavigation = true;
            QTimer::singleShot(0, this, [this] { m_keyNavigation = false; });
        }
    }
    // Double-clicking the format label changes the format: an edit-mode
    // command, like its menu item.
    if (watched == lblFormat && e->type() == QEvent::MouseButtonDblClick) {
        // The command is looked up by name and triggered only in edit mode. The double-click is
        // consumed either way.
        if (QAction* a = qobject_cast<QAction*>(control(QStringLiteral("mnuChForm"))); a && m_station.editMode())
            a->trigger();
        return true;
    }
    // "Change Info On Mouse Move": the line under the pointer is shown.
    if (watched == lbxMain->viewport() && e->type() == QEvent::MouseMove && m_station.constants().OnMouseMove) {
        const QModelIndex i = lbxMain->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        if (i.isValid() && i.row() != m_lastHoverRow) {
            m_lastHoverRow = i.row();
            showInfo(m_station.lists().mainList().number(i.row()));
        }
    }
    // Anything not consumed above goes on to the base class.
    return QMainWindow::eventFilter(watched, e);
}

void FrmMain::connectStation()
{
    Playout& playout = m_station.playout();
    // Collects the callbacks through which the playout updates this window, then hands them over
    // with setView. Each captures this.
    PlayoutView v;
    v.showMessage = [this](const QString& text) { tbxMessage->setPlainText(text); };
    // Selects length characters from start in the message box, with the anchor at start.
    v.selectMessage = [this](int start, int length) {
        QTextCursor c = tbxMessage->textCursor();
        c.setPosition(start);
        c.setPosition(start + length, QTextCursor::KeepAnchor);
        tbxMessage->setTextCursor(c);
    };
    v.setCaption = [this](const QString& caption) { setWindowTitle(caption); };
    v.publishTitle = [this](const QString& title) { m_feedData->setWindowTitle(title); };
    v.publishTime = [this](const QString& seconds) { m_feedTime->setWindowTitle(seconds); };
    v.enablePlayButtons = [this](bool on) {
        // A request to enable is ANDed with the mode's playEnabled, so playout cannot offer Play,
        // Fade and Cut in a mode that forbids them. mnuBtn[5..7] are their menu twins.
        on = on && m_station.playout().modeCaptions().playEnabled;
        for (QPushButton* b : {btnPlay, btnFade, btnCut})
            b->setEnabled(on);
        for (int i = 5; i <= 7; ++i)
            mnuBtn[i]->setEnabled(on);
    };
    // A range of 0..0 would make QProgressBar show a busy indicator, so the maximum is at least 1.
    v.resetProgress = [this](int maximum) { lblProgBar->setRange(0, std::max(1, maximum)); };
    v.progress = [this](int remaining, int length, const QString& caption) {
        lblProgBar->setRange(0, std::max(1, length));
        // The value is clamped into the range: remaining 200 with length 180 shows 180; length 0
        // shows 0 on a 0..1 bar.
        lblProgBar->setValue(length > 0 ? std::clamp(remaining, 0, length) : 0);
        lblProgBar->setFormat(caption);
    };
    v.refreshModeCaptions = [this] { refreshModeCaptions(); };
    v.secondPlayer = [this](int status, int position, int length, const QString& file) {
        m_updatingSlider = true;
        // Status 0 means nothing is playing: the slider is disabled at 0..0 and the time label is
        // emptied.
        hsPlyr2->setEnabled(status != 0);
        hsPlyr2->setRange(0, status ? std::max(0, length) : 0);
        hsPlyr2->setValue(status ? position : 0);
        // What it plays (a Main List entry by its artist and song), where it
        // is and how long it has left.
        if (file != m_secondFile) {
            m_secondFile = file;
            const SongLibrary& library = m_station.library();
            const SearchResult r = library.EntrySearch(file, Field::Path, library.count());
            m_secondTitle = r.found ? library.Entries(Field::Artist, r.index) + QStringLiteral(" - ")
                                          + library.Entries(Field::Song, r.index)
                                    : QFileInfo(file).completeBaseName();
        }
        // The time left is length minus position, never below 0: position 65 of 200 leaves 135
        // seconds.
        lblPlyr2Time->setText(status ? m_secondTitle + QStringLiteral("   ") + MinSec(position) + QStringLiteral(" / ")
                                           + MinSec(length) + QStringLiteral("   -") + MinSec(std::max(0, length - position))
                                     : QString());
        m_updatingSlider = false;
    };
    v.onAir = [this](int player, const QString& title, int) {
        // A talk spoken over the music is not what is on air: the music is.
        if (player >= 1 && player <= 2
            && m_station.playerTable().NowPlayingFile[player] == m_station.playout().speechFile())
            return;
        lblNowPlaying->setText(title);
    };
    v.timeLeft = [this](int seconds, bool warning) {
        // A negative count means nothing is timed: the title is cleared and the time shows
        // "--:--".
        if (seconds < 0)
            lblNowPlaying->clear();
        lblTimeLeft->setText(seconds >= 0 ? MinSec(seconds) : QStringLiteral("--:--"));
        // The style sheet is set only when the warning state flips, not on every tick.
        if (warning != m_timeLeftWarning) {
            m_timeLeftWarning = warning;
            lblTimeLeft->setStyleSheet(warning ? QStringLiteral("color: white; background-color: #c00000;") : QString());
        }
    };
    v.setClock = [this](const QDateTime& now) {
        lblTime->setText(now.toString(QStringLiteral("HH:mm:ss")));
        refreshOnAirDisplay(now);
        // Each second: a locked window the window manager hid (shown the
        // desktop, moved to another workspace) comes back.
        if (!m_station.editMode() && isVisible() && windowHandle() && !windowHandle()->isExposed())
            keepLockedInFront();
    };
    v.setDate = [this](const QDate& today) { lblDate->setText(m_locale.toString(today, QLocale::LongFormat)); };
    v.setAutoLabel = [this](const QString& caption) { lblAuto->setText(caption); };
    v.silence = [this](int seconds) {
        // Zero or fewer seconds clears the silence line.
        m_silence = seconds > 0
                        ? m_station.language().LangText(QStringLiteral("Nothing on air for")) + QLatin1Char(' ') + MinSec(seconds)
                        : QString();
        showAlert();
    };
    v.alert = [this](const QString& text) {
        // Each of these setters replaces only its own line, and showAlert rebuilds the label from
        // all of them.
        m_alert = text;
        showAlert();
    };
    v.deadAir = [this](const QString& text) {
        m_deadAir = text;
        showAlert();
    };
    playout.setView(v);
    // A save that failed stays shown, with its time, until another takes its
    // place: the list or setting on disk is not what the operator sees. Over
    // an open dialog (an editor applying its changes) a message says so at
    // once, without waiting there.
    m_station.log().setNotSaved([this](const QString& file, const QString& why) {
        m_notSaved = m_station.language().LangText(QStringLiteral("Not saved")) + QLatin1Char(' ')
                     + QLocale().toString(m_station.clock().now().time(), QLocale::ShortFormat)
                     + QStringLiteral(": ") + QFileInfo(file).fileName() + QStringLiteral(" (") + why
                     + QLatin1Char(')');
        showAlert();
        if (m_notSavedBox) { // still open: one message, the latest failure
            m_notSavedBox->setText(m_notSaved);
            return;
        }
        // With no modal dialog open, the alert label alone carries the message.
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        // The box is window-modal over the dialog and opened with open(), so this callback returns
        // at once; WA_DeleteOnClose frees it when it is dismissed.
        m_notSavedBox = new QMessageBox(QMessageBox::Warning, windowTitle(), m_notSaved, QMessageBox::Ok, dialog);
        m_notSavedBox->setAttribute(Qt::WA_DeleteOnClose);
        m_notSavedBox->setWindowModality(Qt::WindowModal);
        m_notSavedBox->open();
    });

    ListCommandsView lv;
    // The sort label shows only while there is text. repaint() paints at once, so the text appears
    // even while the caller keeps the event loop busy.
    lv.progress = [this](const QString& text) {
        lblSort->setText(text);
        lblSort->setVisible(!text.isEmpty());
        if (!text.isEmpty())
            lblSort->repaint();
    };
    lv.message = [this](const QString& text) { tbxMessage->setPlainText(text); };
    m_station.lists().setView(lv);
}

void FrmMain::showAlert()
{
    QStringList lines;
    // Fixed order, one line each: dead air, silence, alert, then not saved. When all four are
    // empty, the label is hidden.
    for (const QString& l : {m_deadAir, m_silence, m_alert, m_notSaved})
        if (!l.isEmpty())
            lines << l;
    lblAlert->setText(lines.join(QLatin1Char('\n')));
    lblAlert->setVisible(!lines.isEmpty());
}

void FrmMain::refreshModeCaptions()
{
    // Sets every mode-dependent caption and enabled state from one snapshot of the playout's mode.
    const ModeCaptions c = m_station.playout().modeCaptions();
    const Language& language = m_station.language();
    LangCtrl::setCaption(btnAuto, c.btnAuto, language);
    mnuBtn[8]->setText(btnAuto->text()); // the Actions menu names the same switch
    // An empty caption leaves the label's text and colour as they were. The colour is used only
    // when DisplayColors is 1 and the value is not negative; otherwise the style is cleared.
    if (!c.lblAuto.isEmpty()) {
        LangCtrl::setCaption(lblAuto, c.lblAuto, language);
        lblAuto->setStyleSheet(m_station.constants().DisplayColors == 1 && c.lblAutoColor >= 0 ? Css(c.lblAutoColor)
                                                                                               : QString());
    }
    // Buttons and menu actions both have an "enabled" property, so one loop over QObject sets both
    // kinds.
    for (QObject* o : {static_cast<QObject*>(btnCue), static_cast<QObject*>(btnClear),
                       static_cast<QObject*>(mnuBtn[3]), static_cast<QObject*>(mnuBtn[4])})
        o->setProperty("enabled", c.cueClearEnabled);
    // Play, Fade and Cut act in Manual mode, Next in Auto mode: each is
    // offered only where it does something.
    const bool play = c.playEnabled && !m_station.playout().startPending();
    for (QObject* o : {static_cast<QObject*>(btnPlay), static_cast<QObject*>(btnFade), static_cast<QObject*>(btnCut),
                       static_cast<QObject*>(mnuBtn[5]), static_cast<QObject*>(mnuBtn[6]),
                       static_cast<QObject*>(mnuBtn[7])})
        o->setProperty("enabled", play);
    btnNext->setEnabled(c.nextEnabled);
    mnuNext->setEnabled(c.nextEnabled);
    refreshOnAirDisplay(m_station.clock().now());
    // The force state, whoever set it (the menu or the schedule): the Auto
    // button and its menu twin only while it is clear, the menu ticked while
    // it is set.
    const bool forced = m_station.programming().ForceAuto();
    btnAuto->setEnabled(!forced);
    mnuBtn[8]->setEnabled(!forced);
    mnuForceAuto->setChecked(forced);
}

void FrmMain::LangCtrLblFormat()
{
    const Programming& p = m_station.programming();
    lblFormat->setText(p.LangCtrLblFormat(m_station.language()));
    // The components are packed as red << 16 | green << 8 | blue: 255, 128, 0 gives 0xff8000,
    // shown as "#ff8000".
    const FormatRgb rgb = Programming::FormatColor(p.CurrentFormat());
    lblFormat->setStyleSheet(m_station.constants().DisplayColors == 1
                                 ? Css((rgb.red << 16) | (rgb.green << 8) | rgb.blue)
                                 : QString());
}

void FrmMain::hideFormatChooser()
{
    cboFrmtChg->hide();
}

void FrmMain::showInfo(int entry)
{
    // Entries are numbered from 1. The path is remembered only for an entry in 1..count, so
    // refreshInfo can find the entry again after the library changes.
    m_infoEntry = entry;
    m_infoPath = entry >= 1 && entry <= m_station.library().count() ? m_station.library().Entries(Field::Path, entry)
                                                                    : QString();
    const int row = lbxInfo->currentRow();
    // Blocking signals keeps clearing and refilling the list from reaching lbxInfo_Click. The
    // previously selected row is kept when it still exists; otherwise the first row is selected.
    const QSignalBlocker block(lbxInfo);
    lbxInfo->clear();
    lbxInfo->addItems(m_station.lists().InfoLines(entry));
    lbxInfo->setCurrentRow(row >= 0 && row < lbxInfo->count() ? row : 0);
}

void FrmMain::refreshInfo()
{
    const SongLibrary& library = m_station.library();
    int entry = m_infoEntry;
    // The entry number may now name another song or lie out of range. The remembered path is then
    // searched for, and a path not found gives entry 0. With no remembered path, the number is
    // used as it stands.
    if (!m_infoPath.isEmpty()
        && (entry < 1 || entry > library.count() || library.Entries(Field::Path, entry) != m_infoPath)) {
        const SearchResult found = library.EntrySearch(m_infoPath, Field::Path, library.count());
        entry = found.found ? found.index : 0;
    }
    showInfo(entry);
}

QSet<int> FrmMain::selectedRows(QListView* view) const
{
    QSet<int> rows;
    // A set, so a row with several selected indexes counts once.
    for (const QModelIndex& i : view->selectionModel()->selectedIndexes())
        rows.insert(i.row());
    return rows;
}

QList<int> FrmMain::selectedEntries() const
{
    QList<int> rows = selectedRows(lbxMain).values();
    // Sorted so entries follow the Main List's order rather than the order of selection.
    std::sort(rows.begin(), rows.end());
    QList<int> entries;
    for (int r : rows)
        entries << m_station.lists().mainList().number(r);
    return entries;
}

QObject* FrmMain::control(const QString& name) const
{
    // Unknown names give nullptr.
    return m_named.value(name);
}

WindowPlacement FrmMain::placement() const
{
    // Locked (full screen): the place the window had before, not the screen.
    const bool locked = isFullScreen() && m_normalGeometry.isValid();
    // When maximised, normalGeometry() gives the restore size, so a saved maximised window reopens
    // with a sensible normal size. Each value is multiplied by 15: x = 100 is saved as 1500.
    const QRect g = locked ? m_normalGeometry : isMaximized() ? normalGeometry() : geometry();
    return {g.x() * TwipsPerPixel, g.y() * TwipsPerPixel, g.width() * TwipsPerPixel, g.height() * TwipsPerPixel,
            locked ? m_normalMaximized : isMaximized()};
}

void FrmMain::restorePlacement()
{
    const QString file = m_station.paths().settingsFile();
    const QString section = QStringLiteral("Position");
    // A missing or non-numeric key reads as 0, which the size check below rejects.
    auto value = [&](const char* key) { return IniRead(file, section, QLatin1String(key)).toDouble() / TwipsPerPixel; };
    QRect g(int(value("Left")), int(value("Top")), int(value("Width")), int(value("Height")));
    const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry() : QRect();
    // A saved place on the screen, moved and shrunk to fit it; else the
    // default size, centred.
    if (g.width() >= 640 && g.height() >= 480 && (screen.isNull() || screen.intersects(g)))
        setGeometry(FitToScreen(g, screen, frameMargins()));
    else if (!screen.isNull())
        setGeometry(FitToScreen(QRect(screen.center() - QPoint(DefaultSize.width() / 2, DefaultSize.height() / 2),
                                      DefaultSize),
                                screen, frameMargins()));
    // Recorded as the place to return to when leaving the lock, and the place reported by
    // placement() while locked.
    m_normalGeometry = geometry();
    m_normalMaximized = IniRead(file, section, QStringLiteral("SizeMax")) == QLatin1String("1");
    bool numeric = false;
    const double scale = IniRead(file, section, QStringLiteral("FontScale")).toDouble(&numeric);
    // A non-numeric scale gives 1.0, and a numeric one is clamped: "5" becomes 3.0 and "0.2"
    // becomes 0.5.
    m_fontScale = numeric ? std::clamp(scale, 0.5, 3.0) : 1.0;
    scaleFonts();
    // Column c is shown only if the c-th comma-separated item, trimmed, is "1". Missing items
    // count as off: "1,0" shows column 1 only. The matching mnuColumn actions are ticked to agree.
    const QStringList columns = IniRead(file, section, QStringLiteral("MainColumns")).split(QLatin1Char(','));
    for (int c = 1; c <= MainListColumns::Optional; ++c) {
        const bool on = c <= columns.size() && columns[c - 1].trimmed() == QLatin1String("1");
        m_mainColumns->setShown(c, on);
        if (auto* a = qobject_cast<QAction*>(control(QStringLiteral("mnuColumn%1").arg(c))))
            a->setChecked(on);
    }
    // Maximised last, after the fitted geometry is set, so the normal size behind it is the fitted
    // one.
    if (m_normalMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

QMargins FrmMain::frameMargins() const
{
    // Known once the window is shown on a desktop with a window manager.
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    // Each margin is the gap between the frame and client rectangles; before the window manager
    // adds a frame, all four are 0.
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

void FrmMain::restoreNormalPlacement()
{
    // showNormal leaves full screen first. A window that was maximised before the lock is
    // maximised again; otherwise the saved place is fitted to the screen the window is on now.
    showNormal();
    if (m_normalMaximized) {
        showMaximized();
        return;
    }
    QScreen* on = screen() ? screen() : QApplication::primaryScreen();
    const QRect available = on ? on->availableGeometry() : QRect();
    // Just out of full screen the frame may not be back yet: the one the
    // window had before the lock.
    const QMargins frame = frameMargins().isNull() ? m_normalFrame : frameMargins();
    setGeometry(FitToScreen(m_normalGeometry, available, frame));
}

void FrmMain::showAbout()
{
    // Created once and reused on later calls.
    if (!m_about)
        m_about = new FrmAbout(m_station.language(), m_station.version().programVersion, this);
    m_about->show();
}

void FrmMain::firstTick()
{
    // The Main List starts on its first line, shown in the Song Info List.
    if (m_station.lists().mainList().count() > 0) {
        lbxMain->setCurrentIndex(lbxMain->model()->index(0, 0));
        showInfo(m_station.lists().mainList().number(0));
    }
    if (m_about)
        m_about->close();
    applySettings();
    // The resize handle: edit mode only, never while maximised.
    picSize->setVisible(m_station.editMode() && !isMaximized());
    raise();
    activateWindow();
}

void FrmMain::closeWindows()
{
    // The property lets closeEvent accept the close even while locked. The other visible top-level
    // windows close first, then this one.
    setProperty("closing", true);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible())
            w->close();
    close();
}

void FrmMain::closeEvent(QCloseEvent* e)
{
    // Only Exit (edit mode) or the station itself ends the program.
    if (!m_station.editMode() && !property("closing").toBool()) {
        e->ignore();
        return;
    }
    QMainWindow::closeEvent(e);
}

void FrmMain::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::WindowStateChange) {
        picSize->setVisible(m_station.editMode() && !isMaximized());
        // A locked station is not iconified or taken off the full screen by
        // the window manager's own commands: it comes straight back.
        if (!m_station.editMode() && (isMinimized() || !isFullScreen()))
            QTimer::singleShot(0, this, &FrmMain::keepLockedInFront);
    }
    QMainWindow::changeEvent(e);
}

void FrmMain::keepLockedInFront()
{
    // Does nothing in edit mode or while the window is hidden.
    if (m_station.editMode() || !isVisible())
        return;
    // Not exposed but not minimised: hidden and shown full screen again.
    if (windowHandle() && !windowHandle()->isExposed() && !isMinimized()) {
        // On another workspace: shown anew, it is on the one in view.
        hide();
        showFullScreen();
    } else if (isMinimized() || !isFullScreen()) {
        // Clears only the minimised flag and adds full screen; the other state flags are kept.
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
    }
    raise();
    activateWindow();
}
