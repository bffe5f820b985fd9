/*
 * A file chooser that lists audio files from disk and either adds them to the Main List, returns
 * them to the insert editor, or plays one. The left side picks a place, a folder and the file
 * patterns; the right side shows the matching files with an X/O mark and the commands. m_items and
 * the rows of filListBox are kept index for index: every listing clears both and appends to both
 * together, and syncSelection copies the row selection into m_items before any action reads it.
 * Long work (subfolder search, adding) disables m_controls through waitControls, pumps events
 * itself and can be stopped with Interrupt.
 */
#include "ui/frmfiledialog.h"

#include "core/prompter.h"
#include "library/listcommands.h"
#include "library/songlibrary.h"
#include "media/id3.h"
#include "media/tracktime.h"
#include "player/playersetup.h"
#include "playout/playout.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "station/station.h"
#include "ui/langctrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Makes a button owned by parent with a Latin-1 caption and an object name, so it can be found
// again by name, as cmdOK_Click does with "cmdPlay0".
QPushButton* Button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QLatin1String(caption), parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// The adder's last argument is a callable, so the programming's random unit is read whenever the
// adder calls it, not fixed when the dialog is built.
FrmFileDialog::FrmFileDialog(Station& station, Mode mode, QWidget* parent)
    : QDialog(parent)
    , m_station(station)
    , m_mode(mode)
    , m_adder(station.paths(), station.library(), station.constants(), station.clock(), station.log(),
              [&station] { return station.programming().randomUnit(); })
{
    setObjectName(QStringLiteral("frmFileDialog"));
    setWindowTitle(mode == Mode::PlayFromDisk ? QStringLiteral("Choose one file to play") : QStringLiteral("Choose File(s)"));
    resize(960, 620);
    auto* top = new QHBoxLayout(this);

    // Places and folders: the file system root, home, mounted media.
    auto* left = new QVBoxLayout;
    drvList = new QComboBox(this);
    drvList->setObjectName(QStringLiteral("drvList"));
    QStringList places{QDir::rootPath(), QDir::homePath()};
    const QString musicFolder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (QDir(musicFolder).exists())
        places << musicFolder;
    // Only volumes that are valid, ready and mounted under /media, /mnt or /run/media are offered;
    // other mounts stay out of the places list.
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes())
        if (s.isValid() && s.isReady() && (s.rootPath().startsWith(QLatin1String("/media"))
                                           || s.rootPath().startsWith(QLatin1String("/mnt"))
                                           || s.rootPath().startsWith(QLatin1String("/run/media"))))
            places << s.rootPath();
    drvList->addItems(places);
    m_dirs = new QFileSystemModel(this);
    // The model feeds only the folder tree, so it holds directories alone, without "." and "..".
    m_dirs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_dirs->setRootPath(QDir::rootPath());
    dirList = new QTreeView(this);
    dirList->setObjectName(QStringLiteral("dirList"));
    dirList->setModel(m_dirs);
    // Only the name column is kept; the model's other columns are hidden.
    for (int c = 1; c < m_dirs->columnCount(); ++c)
        dirList->hideColumn(c);
    dirList->header()->hide();
    auto* types = new QLabel(QStringLiteral("Filetypes:"), this);
    types->setObjectName(QStringLiteral("lblTypes"));
    lbxTypes = new QListWidget(this);
    lbxTypes->setObjectName(QStringLiteral("lbxTypes"));
    lbxTypes->setSelectionMode(QAbstractItemView::MultiSelection);
    lbxTypes->setMaximumHeight(120);
    // The pattern list is cut at its last ';' until it is at most 259 characters, so only whole
    // patterns remain; for example, 270 characters with the last ';' at 255 leave 255.
    QString list = PlayerExtensionList();
    while (list.size() > 259)
        list.truncate(list.lastIndexOf(QLatin1Char(';')));
    for (const QString& p : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Every type the players play is listed at first (a library of WAV
        // or FLAC files is seen at once); CD tracks only on an optical drive.
        auto* item = new QListWidgetItem(p.toLower(), lbxTypes);
        item->setSelected(p.toLower() != QLatin1String("*.cda"));
    }
    // The folder as a path the operator can type or paste.
    tbxPath = new QLineEdit(this);
    tbxPath->setObjectName(QStringLiteral("tbxPath"));
    left->addWidget(drvList);
    left->addWidget(tbxPath);
    left->addWidget(dirList, 1);
    left->addWidget(types);
    left->addWidget(lbxTypes);
    top->addLayout(left, 2);

    // The files and the commands.
    auto* right = new QVBoxLayout;
    filListBox = new QTreeWidget(this);
    filListBox->setObjectName(QStringLiteral("filListBox"));
    filListBox->setColumnCount(2);
    filListBox->setHeaderHidden(true);
    filListBox->setRootIsDecorated(false);
    filListBox->setUniformRowHeights(true);
    // Several files can be chosen at once; each row's index is also its index in m_items.
    filListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    filListBox->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    auto* legend = new QLabel(QStringLiteral("X: In Main List, O: Not In Main List"), this);
    legend->setObjectName(QStringLiteral("lblInfo"));
    chkInfo = new QCheckBox(QStringLiteral("Include Availability Information"), this);
    chkInfo->setObjectName(QStringLiteral("chkInfo"));
    chkInfo->setChecked(true);
    auto* grid = new QGridLayout;
    auto* sub = new QLabel(QStringLiteral("Search In Subfolders, List By:"), this);
    sub->setObjectName(QStringLiteral("lblIncl"));
    tbxSearch = new QLineEdit(this);
    tbxSearch->setObjectName(QStringLiteral("tbxSearch"));
    auto* byFile = Button(this, "cmdIncl0", "File");
    auto* byPath = Button(this, "cmdIncl1", "Path");
    auto* none = Button(this, "cmdSel0", "None");
    auto* all = Button(this, "cmdSel1", "All");
    auto* allO = Button(this, "cmdAll", "All O");
    auto* update = Button(this, "cmdUpdate", "Update Info For Selected Files");
    auto* playLabel = new QLabel(QStringLiteral("Play In:"), this);
    playLabel->setObjectName(QStringLiteral("lblPlay"));
    auto* playMain = Button(this, "cmdPlay0", "Main Player");
    auto* play2nd = Button(this, "cmdPlay1", "2nd Player");
    auto* add = Button(this, "cmdOK", mode == Mode::PlayFromDisk ? "Play" : "Add");
    auto* kill = Button(this, "cmdDel", "Kill");
    cmdInterrupt = Button(this, "cmdInterrupt", "Interrupt");
    auto* close = Button(this, "cmdCancel", "Close");
    grid->addWidget(sub, 0, 0);
    grid->addWidget(tbxSearch, 0, 1, 1, 2);
    grid->addWidget(byFile, 0, 3);
    grid->addWidget(byPath, 0, 4);
    grid->addWidget(none, 1, 0);
    grid->addWidget(all, 1, 1);
    grid->addWidget(allO, 1, 2);
    grid->addWidget(update, 1, 3, 1, 2);
    grid->addWidget(playLabel, 2, 0);
    grid->addWidget(playMain, 2, 1);
    grid->addWidget(play2nd, 2, 2);
    // Deleting files stands apart from adding and playing, at the far left
    // of the bottom row, and asks first.
    kill->setText(QStringLiteral("Delete From Disk..."));
    kill->setStyleSheet(QStringLiteral("color: #c00000;"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(kill);
    buttons->addSpacing(24);
    lblListing = new QLabel(this);
    lblListing->setObjectName(QStringLiteral("lblListing"));
    lblListing->setProperty("noCaption", true);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("prgListing"));
    m_progress->hide();
    buttons->addWidget(lblListing, 1);
    buttons->addWidget(m_progress, 1);
    buttons->addWidget(cmdInterrupt);
    buttons->addWidget(add);
    buttons->addWidget(close);
    cmdInterrupt->hide();
    right->addWidget(filListBox, 1);
    right->addWidget(legend);
    right->addWidget(chkInfo);
    right->addLayout(grid);
    right->addLayout(buttons);
    top->addLayout(right, 3);
    // The Play In buttons exist in every mode but are shown only when playing from disk.
    playLabel->setVisible(mode == Mode::PlayFromDisk);
    playMain->setVisible(mode == Mode::PlayFromDisk);
    play2nd->setVisible(mode == Mode::PlayFromDisk);
    // Locked (Play From Disk): playing only; nothing deletes files or
    // changes the Main List.
    const bool locked = !station.editMode();
    kill->setVisible(!locked);
    update->setVisible(!locked);
    // The widgets switched off during long work; cmdInterrupt, lblListing and m_progress are left
    // out so they stay usable and visible.
    m_controls = {drvList, tbxPath, dirList, lbxTypes, filListBox, chkInfo, tbxSearch, byFile, byPath, none, all, allO,
                  update, playMain, play2nd, add, kill, close};
    LangCtrl::load(this, true, station.language());
    LangCtrl::load(this, false, station.language());

    connect(drvList, &QComboBox::activated, this, [this](int) { setFolder(drvList->currentText()); });
    connect(dirList, &QTreeView::clicked, this, [this](const QModelIndex& i) { setFolder(m_dirs->filePath(i)); });
    // A folder reached with the keys is listed once the keys rest a moment.
    auto* keyed = new QTimer(this);
    keyed->setSingleShot(true);
    keyed->setInterval(300);
    // Each move of the current folder restarts the timer, so holding the arrow key over five
    // folders lists only the last one, 300 ms after the keys stop.
    connect(dirList->selectionModel(), &QItemSelectionModel::currentChanged, keyed, qOverload<>(&QTimer::start));
    connect(keyed, &QTimer::timeout, this, [this] {
        const QString chosen = m_dirs->filePath(dirList->currentIndex());
        // A mouse click or setFolder's own setCurrentIndex also moves the current index; the
        // comparison with m_folder keeps the timer from listing that folder a second time.
        if (!chosen.isEmpty() && QDir::cleanPath(chosen) != m_folder)
            setFolder(chosen);
    });
    connect(tbxPath, &QLineEdit::returnPressed, this, [this] {
        // The typed path is trimmed, given '/' separators and cleaned, so it compares with
        // m_folder in the same form.
        const QString typed = QDir::cleanPath(QDir::fromNativeSeparators(tbxPath->text().trimmed()));
        if (QFileInfo(typed).isDir()) {
            setFolder(typed);
            return;
        }
        // Without a prompter the bad path is dropped silently; in both cases the box shows the
        // current folder again.
        if (m_station.prompter())
            m_station.prompter()->MsgBox(m_station.language().LangText(QStringLiteral("No such folder")) + QStringLiteral(": ")
                                         + typed);
        tbxPath->setText(m_folder);
    });
    // A change of file types relists the current folder plainly, even after a subfolder search.
    connect(lbxTypes, &QListWidget::itemSelectionChanged, this, &FrmFileDialog::listFolder);
    connect(byFile, &QPushButton::clicked, this, [this] { cmdIncl_Click(false); });
    connect(byPath, &QPushButton::clicked, this, [this] { cmdIncl_Click(true); });
    connect(none, &QPushButton::clicked, filListBox, &QTreeWidget::clearSelection);
    connect(all, &QPushButton::clicked, filListBox, &QTreeWidget::selectAll);
    // Selects exactly the rows marked O (mark 0); rows marked X and rows without information (mark
    // 2) are deselected.
    connect(allO, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < filListBox->topLevelItemCount(); ++i)
            filListBox->topLevelItem(i)->setSelected(m_items[i].mark == 0);
    });
    connect(update, &QPushButton::clicked, this, [this] {
        if (m_station.editMode())
            UpDate();
    });
    connect(add, &QPushButton::clicked, this, &FrmFileDialog::cmdOK_Click);
    connect(cmdInterrupt, &QPushButton::clicked, this, [this] {
        m_interrupted = true;
        m_adder.interrupt();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(filListBox, &QTreeWidget::itemDoubleClicked, this, &FrmFileDialog::showTags);
    // Plays only the first selected file and stops there; a file gone from disk gives a message
    // instead.
    auto play = [this](bool second) {
        syncSelection();
        for (const FileItem& item : m_items) {
            if (!item.selected)
                continue;
            const QString path = ItemPath(item, m_folder);
            if (!QFileInfo::exists(path)) {
                m_station.playout().showMessage(QStringLiteral("No such file as ") + path);
            } else if (second) {
                m_station.playout().PlaySecond(path);
            } else {
                m_station.playout().PlayDiskFile(path);
            }
            return;
        }
    };
    connect(playMain, &QPushButton::clicked, this, [play] { play(false); });
    connect(play2nd, &QPushButton::clicked, this, [play] { play(true); });
    connect(kill, &QPushButton::clicked, this, [this] {
        if (!m_station.editMode())
            return;
        syncSelection();
        Prompter* p = m_station.prompter();
        const Language& l = m_station.language();
        // Nothing is deleted without a selection, and with no prompter to ask, nothing is deleted
        // at all.
        if (std::none_of(m_items.cbegin(), m_items.cend(), [](const FileItem& i) { return i.selected; })) {
            if (p)
                p->MsgBox(l.LangText(QStringLiteral("No file selected")));
            return;
        }
        if (!p || !p->YesNo(l.LangText(QStringLiteral("Are you sure? The file(s) will be permanently "
                                                      "removed from your hard disk!")),
                            l.LangText(QStringLiteral("Delete file(s) from Hard Disk"))))
            return;
        // Walking backward keeps the indices of rows not yet visited valid after removeAt, so
        // m_items and the rows stay aligned; a file that cannot be removed stays listed.
        for (int i = int(m_items.size()) - 1; i >= 0; --i) {
            if (!m_items[i].selected)
                continue;
            const QString path = ItemPath(m_items[i], m_folder);
            if (QFileInfo::exists(path) && QFile::remove(path)) {
                m_items.removeAt(i);
                delete filListBox->takeTopLevelItem(i);
            }
        }
    });
    // The dialog opens listing the home folder.
    setFolder(QDir::homePath());
}

// The patterns are the texts of the selected types, such as "*.mp3", in list order.
QStringList FrmFileDialog::patterns() const
{
    QStringList p;
    for (const QListWidgetItem* i : lbxTypes->selectedItems())
        p << i->text();
    return p;
}

// Sets m_folder, selects "*.cda" only when the folder sits on an optical mount found in
// /proc/mounts, syncs the path box and tree, then lists.
void FrmFileDialog::setFolder(const QString& folder)
{
    m_folder = QDir::cleanPath(folder);
    // "*.cda" goes with optical drives.
    const bool optical = !OpticalMountOf(m_folder, QStringLiteral("/proc/mounts")).isEmpty();
    {
        // Blocking signals keeps this change of selection from triggering listFolder, which runs
        // once at the end anyway.
        const QSignalBlocker block(lbxTypes);
        for (QListWidgetItem* i : lbxTypes->findItems(QStringLiteral("*.cda"), Qt::MatchExactly))
            i->setSelected(optical);
    }
    tbxPath->setText(m_folder);
    dirList->setCurrentIndex(m_dirs->index(m_folder));
    dirList->scrollTo(dirList->currentIndex());
    listFolder();
}

// A mark of 0 shows "O" in green, 1 shows "X" in red, 2 shows nothing; out-of-range marks are
// clamped into 0..2.
void FrmFileDialog::SetOX()
{
    static const char* marks[] = {"O", "X", ""};
    // Both counts bound the loop, so a row without an item, or the reverse, is skipped rather than
    // read out of range.
    for (int i = 0; i < filListBox->topLevelItemCount() && i < m_items.size(); ++i) {
        QTreeWidgetItem* row = filListBox->topLevelItem(i);
        const int mark = std::clamp(m_items[i].mark, 0, 2);
        row->setText(0, QLatin1String(marks[mark]));
        row->setForeground(0, mark == 1 ? QColor(160, 0, 0) : QColor(0, 128, 0));
    }
}

void FrmFileDialog::listFolder()
{
    m_items.clear();
    filListBox->clear();
    // With the checkbox off every item gets mark 2 and no Main List lookup is made, which is
    // quicker for large folders.
    const bool info = chkInfo->isChecked();
    for (const QString& f : ListFiles(m_folder, patterns())) {
        const QString path = QDir(m_folder).filePath(f);
        m_items.append({f, info ? (m_station.library().InMainList(path) ? 1 : 0) : 2, false});
        new QTreeWidgetItem(filListBox, {QString(), f});
    }
    SetOX();
}

void FrmFileDialog::waitControls(bool off)
{
    for (QWidget* w : m_controls)
        w->setEnabled(!off);
    cmdInterrupt->setVisible(off);
    m_progress->setVisible(off);
    if (!off)
        lblListing->clear();
}

// Lists matching files in m_folder and the folders below it, filtered by the search text, while
// keeping the window responsive.
void FrmFileDialog::cmdIncl_Click(bool byPath)
{
    const Language& l = m_station.language();
    m_interrupted = false;
    waitControls(true);
    lblListing->setText(l.LangText(QStringLiteral("Searching")) + QStringLiteral("..."));
    // Lets the disabled controls and the "Searching" text paint before the folder walk blocks.
    QCoreApplication::processEvents();
    // The callback pumps events so Interrupt can be clicked, and its result tells ListFolders to
    // stop.
    const QStringList folders = ListFolders(m_folder, [this] {
        QCoreApplication::processEvents();
        return m_interrupted;
    });
    m_items.clear();
    filListBox->clear();
    const QString search = tbxSearch->text();
    const bool info = chkInfo->isChecked();
    // An interrupt stops between folders; the files listed so far stay.
    for (int i = 0; i < folders.size() && !m_interrupted; ++i) {
        lblListing->setText(l.LangText(QStringLiteral("Listing Files")) + QStringLiteral("... ")
                            + QString::number(100 * i / folders.size()) + QLatin1Char('%'));
        m_progress->setRange(0, int(folders.size()));
        m_progress->setValue(i);
        QCoreApplication::processEvents();
        for (const QString& f : ListFiles(folders[i], patterns())) {
            const QString path = QDir(folders[i]).filePath(f);
            // By file, the text is the name, the separator and the folder; by path, the full path.
            // The search is a case-insensitive substring of this text, so in file mode it also
            // matches folder names.
            const QString text = byPath ? path : f + FileFolderSeparator + folders[i];
            if (!search.isEmpty() && !text.contains(search, Qt::CaseInsensitive))
                continue;
            m_items.append({text, info ? (m_station.library().InMainList(path) ? 1 : 0) : 2, false});
            new QTreeWidgetItem(filListBox, {QString(), text});
        }
    }
    waitControls(false);
    SetOX();
}

// Copies each row's selection into its item; the actions read only m_items.
void FrmFileDialog::syncSelection()
{
    for (int i = 0; i < filListBox->topLevelItemCount() && i < m_items.size(); ++i)
        m_items[i].selected = filListBox->topLevelItem(i)->isSelected();
}

// Only selected items get fresh marks; the others keep theirs, and a selected item with mark 2
// becomes 0 or 1.
void FrmFileDialog::UpDate()
{
    syncSelection();
    lblListing->setText(m_station.language().LangText(QStringLiteral("Updating")));
    for (FileItem& item : m_items)
        if (item.selected)
            item.mark = m_station.library().InMainList(ItemPath(item, m_folder)) ? 1 : 0;
    lblListing->clear();
    SetOX();
}

// The action of the mode: return paths to the insert editor, play in the main player, or add to
// the Main List.
void FrmFileDialog::cmdOK_Click()
{
    syncSelection();
    if (m_mode == Mode::AddToInsert) {
        // The insert editor takes the chosen files as values.
        m_chosen.clear();
        for (const FileItem& item : std::as_const(m_items))
            if (item.selected)
                m_chosen << ItemPath(item, m_folder);
        accept();
        return;
    }
    if (m_mode == Mode::PlayFromDisk) {
        // Play does the same as the Main Player button, through its object name.
        findChild<QPushButton*>(QStringLiteral("cmdPlay0"))->click();
        return;
    }
    const Language& l = m_station.language();
    waitControls(true);
    m_adder.setProgress([this, &l](int done, int total, int secondsLeft) {
        m_station.noteActivity(); // a long add is work: the station does not lock meanwhile
        // The range never falls to 0..0, and a total of 0 reads as 100%; with done 30 of 120 the
        // label says 25%, and a negative secondsLeft shows no time.
        m_progress->setRange(0, std::max(1, total));
        m_progress->setValue(done);
        m_progress->setFormat(QStringLiteral("%1 / %2").arg(done).arg(total));
        lblListing->setText(l.LangText(QStringLiteral("Adding Files")) + QStringLiteral("... ")
                            + QString::number(total ? 100 * done / total : 100) + QLatin1Char('%')
                            + (secondsLeft >= 0 ? QStringLiteral("  (%1 s)").arg(secondsLeft) : QString()));
    });
    // The playout keeps running: pending events are let through per file.
    m_adder.setYield([] { QCoreApplication::processEvents(); });
    const QStringList added = m_adder.AddToEntries(m_items, m_folder);
    // The Main List is relisted by its current sort field and saved only when at least one file
    // was added.
    if (!added.isEmpty()) {
        m_station.lists().ListMain(m_station.lists().sortField());
        m_station.library().SonglistSave();
    }
    waitControls(false);
    SetOX();
    reportRejected();
}

// With 30 rejects, for example, 25 lines with path and reason follow the heading, then a line with
// the count 30.
void FrmFileDialog::reportRejected()
{
    const QList<RejectedFile>& rejected = m_adder.rejected();
    Prompter* p = m_station.prompter();
    if (rejected.isEmpty() || !p)
        return;
    // The first files by name and reason; a long list ends with the count.
    constexpr int Shown = 25;
    const Language& l = m_station.language();
    QString text = l.LangText(QStringLiteral("These files were not added:"));
    for (int i = 0; i < rejected.size() && i < Shown; ++i)
        text += QLatin1Char('\n') + rejected[i].path + QStringLiteral(" (")
                + l.LangText(RejectReasonText(rejected[i].reason)) + QLatin1Char(')');
    if (rejected.size() > Shown)
        text += QLatin1Char('\n') + l.LangText(QStringLiteral("Files not added in all:")) + QLatin1Char(' ')
                + QString::number(rejected.size());
    p->MsgBox(text);
}

// Opens a popup with the tags of the current row: ID3v2 is read first, ID3v1 only when that gives
// nothing.
void FrmFileDialog::showTags()
{
    syncSelection();
    QTreeWidgetItem* row = filListBox->currentItem();
    if (!row)
        return;
    // value() gives a default item when the row has no item, instead of reading out of range.
    const QString path = ItemPath(m_items.value(filListBox->indexOfTopLevelItem(row)), m_folder);
    TagInfo t = Id3V2Read(path);
    if (t.isEmpty())
        t = Id3V1Read(path);
    // The tag popup: semi-transparent, gone when it loses the focus.
    auto* popup = new QLabel(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("frmId3"));
    // Qt::Popup closes the label when the operator clicks elsewhere, and WA_DeleteOnClose then
    // frees it.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setWindowOpacity(0.9);
    popup->setMargin(10);
    popup->setTextFormat(Qt::PlainText); // a tag is never markup
    const Language& l = m_station.language();
    // The pairs refer to t's strings, which live until the end of this method, past the loop that
    // reads them.
    const std::pair<const char*, const QString&> fields[] = {{"Title", t.Title},     {"Artist", t.Artist},
                                                             {"Album", t.Album},     {"Year", t.Year},
                                                             {"Comment", t.Comment}, {"Genre", t.Genre},
                                                             {"Track", t.Track}};
    QStringList lines;
    for (const auto& [label, value] : fields)
        lines << l.LangText(QLatin1String(label)) + QStringLiteral(": ") + value;
    popup->setText(lines.join(QLatin1Char('\n')));
    // The popup opens under the row's bottom-left corner, in screen coordinates.
    popup->move(filListBox->viewport()->mapToGlobal(filListBox->visualItemRect(row).bottomLeft()));
    popup->show();
}
