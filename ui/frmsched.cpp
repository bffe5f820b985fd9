/*
 * Lays out the schedule editor and binds its widgets to a ScheduleEditor. The left list holds the
 * minutes of the chosen view, and picking one loads that minute's values into the combos,
 * checkboxes and date pickers through showSettings. Each widget's change signal writes its key
 * back through m_editor at once, except while m_showing is set, so that loading values never
 * writes them back. An event filter remembers the combo last used so that "Edit..." opens the
 * matching list editor, and the destructor closes the editor.
 */
#include "ui/frmsched.h"

#include "core/prompter.h"
#include "shell/language.h"
#include "station/station.h"
#include "ui/frmeditins.h"
#include "ui/langctrl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

FrmSched::FrmSched(Station& station, QWidget* parent)
    : QDialog(parent)
    , m_station(station)
    , m_editor(station.paths(), station.log())
{
    setObjectName(QStringLiteral("frmSched"));
    setWindowTitle(QStringLiteral("Edit Schedule"));
    resize(760, 560);
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    lbxTime = new QListWidget(this);
    lbxTime->setObjectName(QStringLiteral("lbxTime"));
    lbxTime->setMaximumWidth(140);
    left->addWidget(lbxTime, 1);
    auto* views = new QButtonGroup(this);
    // Each caption's index becomes its button id in the group, and idClicked passes that id to
    // showMinutes as the view number, 0 to 4.
    const char* captions[] = {"All &Scheduled", "&Every Minute", "Every &5 Minutes", "Every &15 Minutes",
                              "Every &60 Minutes"};
    for (int i = 0; i < 5; ++i) {
        optShow[i] = new QRadioButton(QLatin1String(captions[i]), this);
        optShow[i]->setObjectName(QStringLiteral("optShow%1").arg(i));
        views->addButton(optShow[i], i);
        left->addWidget(optShow[i]);
    }
    optShow[0]->setChecked(true);
    top->addLayout(left);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    auto combo = [&](const char* name, const char* caption) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        auto* l = new QLabel(QLatin1String(caption), this);
        // Drops the three-letter prefix of the object name, so "cboSched0" gets the label
        // "lblSched0".
        l->setObjectName(QStringLiteral("lbl") + QLatin1String(name).mid(3));
        form->addRow(l, c);
        return c;
    };
    m_format = combo("cboSched0", "Format");
    m_insertOne = combo("cboSched1", "Insert One");
    m_oneRandom = new QCheckBox(QStringLiteral("Random"), this);
    m_oneRandom->setObjectName(QStringLiteral("optInsOneRandom"));
    form->addRow(QString(), m_oneRandom);
    m_insertAll = combo("cboSched2", "Insert All");
    m_allRandom = new QCheckBox(QStringLiteral("Random Order"), this);
    m_allRandom->setObjectName(QStringLiteral("optInsAllRandom"));
    form->addRow(QString(), m_allRandom);
    m_talkBefore = combo("cboSched3", "Talk Before");
    m_talkAfter = combo("cboSched4", "Talk After");
    right->addLayout(form);
    auto* days = new QHBoxLayout;
    // Slot 0 stays empty so chkDay is indexed directly by day number 1 to 7, Monday being 1, as
    // the setDays array and the runsOn calls use.
    const char* dayNames[] = {"", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (int d = 1; d <= 7; ++d) {
        chkDay[d] = new QCheckBox(QLatin1String(dayNames[d]), this);
        chkDay[d]->setObjectName(QStringLiteral("chkDay%1").arg(d));
        days->addWidget(chkDay[d]);
    }
    right->addLayout(days);
    auto* dates = new QGridLayout;
    m_useFrom = new QCheckBox(QStringLiteral("From"), this);
    m_useFrom->setObjectName(QStringLiteral("chkFrom"));
    m_useUntil = new QCheckBox(QStringLiteral("Until"), this);
    m_useUntil->setObjectName(QStringLiteral("chkUntil"));
    m_from = new QDateEdit(this);
    m_from->setObjectName(QStringLiteral("dtPicker0"));
    m_until = new QDateEdit(this);
    m_until->setObjectName(QStringLiteral("dtPicker1"));
    for (QDateEdit* e : {m_from, m_until}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    dates->addWidget(m_useFrom, 0, 0);
    dates->addWidget(m_from, 0, 1);
    dates->addWidget(m_useUntil, 1, 0);
    dates->addWidget(m_until, 1, 1);
    right->addLayout(dates);
    chkForce = new QCheckBox(QStringLiteral("Force Auto"), this);
    chkForce->setObjectName(QStringLiteral("chkForce"));
    right->addWidget(chkForce);
    right->addStretch(1);
    auto* buttons = new QHBoxLayout;
    auto* edit = new QPushButton(QStringLiteral("Edit..."), this);
    edit->setObjectName(QStringLiteral("cmdEdit"));
    auto* clear = new QPushButton(QStringLiteral("Clear All"), this);
    clear->setObjectName(QStringLiteral("cmdClear"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    buttons->addWidget(edit);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(close);
    right->addLayout(buttons);
    top->addLayout(right, 1);
    // The first call, with store set, records each control's current English text as its tag, and
    // the second replaces the text with the station language's translation; loading before storing
    // would find no tags.
    LangCtrl::load(this, true, station.language());
    LangCtrl::load(this, false, station.language());

    m_format->addItems(m_editor.choices(QStringLiteral("formats")));
    for (QComboBox* c : {m_insertOne, m_insertAll})
        c->addItems(m_editor.choices(QStringLiteral("insert")));
    for (QComboBox* c : {m_talkBefore, m_talkAfter})
        c->addItems(m_editor.choices(QStringLiteral("talk")));

    connect(views, &QButtonGroup::idClicked, this, &FrmSched::showMinutes);
    connect(lbxTime, &QListWidget::currentRowChanged, this, &FrmSched::showSettings);
    // Every change is written at once.
    auto onCombo = [this](QComboBox* c, const char* key) {
        connect(c, &QComboBox::currentTextChanged, this, [this, key](const QString& t) {
            if (!m_showing)
                m_editor.set(minute(), QLatin1String(key), t);
        });
    };
    onCombo(m_format, "Format");
    onCombo(m_insertOne, "InsertOne");
    onCombo(m_insertAll, "InsertAll");
    onCombo(m_talkBefore, "TalkBefore");
    onCombo(m_talkAfter, "TalkAfter");
    auto onCheck = [this](QCheckBox* c, const char* key) {
        connect(c, &QCheckBox::toggled, this, [this, key](bool on) {
            if (!m_showing)
                m_editor.set(minute(), QLatin1String(key), on ? QStringLiteral("1") : QString());
        });
    };
    onCheck(m_oneRandom, "InsertOneRandom");
    onCheck(m_allRandom, "InsertAllRandom");
    onCheck(chkForce, "Force");
    for (int d = 1; d <= 7; ++d)
        connect(chkDay[d], &QCheckBox::toggled, this, [this] {
            if (m_showing)
                return;
            // Index 0 stays false and unused; the whole week is sent each time any one day is
            // toggled, so setDays always gets all seven states.
            bool on[8] = {false};
            for (int i = 1; i <= 7; ++i)
                on[i] = chkDay[i]->isChecked();
            m_editor.setDays(minute(), on);
        });
    auto onDate = [this](QCheckBox* use, QDateEdit* date, const char* key) {
        // The checkbox and the date share one writer: an unchecked box stores an empty value, a
        // checked one the date as yyyy-MM-dd, the form showSettings parses back.
        auto write = [this, use, date, key] {
            if (!m_showing)
                m_editor.set(minute(), QLatin1String(key),
                             use->isChecked() ? date->date().toString(QStringLiteral("yyyy-MM-dd")) : QString());
        };
        connect(use, &QCheckBox::toggled, this, write);
        connect(date, &QDateEdit::dateChanged, this, write);
    };
    onDate(m_useFrom, m_from, "From");
    onDate(m_useUntil, m_until, "Until");
    connect(clear, &QPushButton::clicked, this, [this] {
        // The row is read before clearing so the selection can stay at the same position after the
        // list is rebuilt.
        const int row = lbxTime->currentRow();
        // Every setting of the minute goes at once and is written at once:
        // asked first.
        const QString shown = minute();
        // Nothing is cleared when no minute is chosen, when the station has no prompter, or when
        // the operator answers No.
        if (shown.isEmpty() || !m_station.prompter()
            || !m_station.prompter()->YesNo(m_station.language().LangText(QStringLiteral("Clear every setting of"))
                                                + QLatin1Char(' ') + shown + QLatin1Char('?'),
                                            windowTitle()))
            return;
        m_editor.clear(shown);
        // Only in view 0 is the list rebuilt and the old row selected again; in the other views
        // the rows stay as they are and only the shown values are reloaded.
        if (m_view == 0) {
            showMinutes(0);
            // Clamped to the new last row: row 5 of a list that shrinks to 4 items lands on row 3,
            // and an empty list gives -1, leaving no row selected.
            lbxTime->setCurrentRow(std::min(row, lbxTime->count() - 1));
        }
        // Reloads the widgets in every view, so they show the cleared minute's now empty values.
        showSettings();
    });
    // "Edit..." edits what the operator last worked on: the field whose box
    // last had the focus (pressing the button takes the focus from it).
    for (QComboBox* c : {m_format, m_insertOne, m_insertAll, m_talkBefore, m_talkAfter})
        c->installEventFilter(this);
    connect(edit, &QPushButton::clicked, this, &FrmSched::cmdEdit_Click);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    showMinutes(0);
}

FrmSched::~FrmSched()
{
    m_editor.close();
}

bool FrmSched::eventFilter(QObject* watched, QEvent* e)
{
    // Either a focus change or a mouse press marks the combo; the event is still passed on, since
    // the base result is returned.
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonPress)
        if (auto* c = qobject_cast<QComboBox*>(watched))
            m_field = c;
    return QDialog::eventFilter(watched, e);
}

QString FrmSched::fieldKind() const
{
    // With no field used yet, or the Format box, the kind falls back to "formats".
    if (m_field == m_insertOne || m_field == m_insertAll)
        return QStringLiteral("insert");
    if (m_field == m_talkBefore || m_field == m_talkAfter)
        return QStringLiteral("talk");
    return QStringLiteral("formats");
}

void FrmSched::cmdEdit_Click()
{
    // The list editor of the field's file, on the group or section it names.
    const QComboBox* field = m_field ? m_field : m_format;
    // Runs as a modal dialog on the stack; exec returns only once it is closed.
    FrmEditIns editor(m_station, fieldKind(), this);
    editor.selectSection(field->currentText());
    editor.exec();
}

void FrmSched::showValue(QComboBox* box, const QString& value)
{
    // A name the file has no section for is shown as it stands (marked as
    // unknown), never the value the box showed for another minute.
    for (int i = box->count() - 1; i >= 0; --i)
        if (box->itemData(i, UnknownRole).toBool())
            box->removeItem(i);
    // Qt::MatchFixedString compares without case, so "news" finds "News". An empty value goes the
    // same way: unless the list holds an empty item, one is added and marked unknown.
    int i = box->findText(value, Qt::MatchFixedString);
    if (i < 0) {
        box->addItem(value);
        i = box->count() - 1;
        box->setItemData(i, true, UnknownRole);
        box->setItemData(i, m_station.language().LangText(QStringLiteral("Not found in the file")), Qt::ToolTipRole);
    }
    box->setCurrentIndex(i);
}

QString FrmSched::minute() const
{
    // Empty when no row is current; the writers then pass an empty minute to the editor.
    return lbxTime->currentItem() ? lbxTime->currentItem()->text() : QString();
}

void FrmSched::showMinutes(int view)
{
    // The selected minute is read before the list is cleared, so it can be chosen again if the new
    // view lists it too.
    const QString selected = minute();
    m_view = view;
    // Checks the radio button here too, so calls from code, such as the constructor and Clear All,
    // keep it in line with m_view.
    optShow[view]->setChecked(true);
    lbxTime->clear();
    lbxTime->addItems(m_editor.minutes(view));
    selectMinute(selected);
}

void FrmSched::selectMinute(const QString& m)
{
    const auto found = lbxTime->findItems(m, Qt::MatchExactly);
    // A minute missing from the new list leaves the current row as it is, or picks the first row
    // when none is current; an empty list leaves no selection.
    if (!found.isEmpty())
        lbxTime->setCurrentItem(found.first());
    else if (lbxTime->count() > 0 && !lbxTime->currentItem())
        lbxTime->setCurrentRow(0);
}

void FrmSched::showSettings()
{
    // The flag covers the whole load, so the signals raised by setCurrentIndex, setChecked and
    // setDate below do not write the values back.
    m_showing = true;
    const QString m = minute();
    auto v = [&](const char* key) { return m_editor.value(m, QLatin1String(key)); };
    showValue(m_format, v("Format"));
    showValue(m_insertOne, v("InsertOne"));
    showValue(m_insertAll, v("InsertAll"));
    showValue(m_talkBefore, v("TalkBefore"));
    showValue(m_talkAfter, v("TalkAfter"));
    m_oneRandom->setChecked(v("InsertOneRandom") == QLatin1String("1"));
    m_allRandom->setChecked(v("InsertAllRandom") == QLatin1String("1"));
    chkForce->setChecked(v("Force") == QLatin1String("1"));
    for (int d = 1; d <= 7; ++d)
        chkDay[d]->setChecked(m_editor.runsOn(m, d));
    // left(10) keeps only the date part, so a stored value with more after the date still parses;
    // a value that does not parse leaves the box unchecked.
    const QDate from = QDate::fromString(v("From").left(10), QStringLiteral("yyyy-MM-dd"));
    const QDate until = QDate::fromString(v("Until").left(10), QStringLiteral("yyyy-MM-dd"));
    m_useFrom->setChecked(from.isValid());
    m_useUntil->setChecked(until.isValid());
    // With no valid date the picker shows today's date, so checking the box later stores today;
    // showing it alone writes nothing while m_showing is set.
    m_from->setDate(from.isValid() ? from : QDate::currentDate());
    m_until->setDate(until.isValid() ? until : QDate::currentDate());
    m_showing = false;
}
