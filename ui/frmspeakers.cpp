/*
 * Mirrors a SpeakerPanel in a dialog. Each widget's signal calls the matching panel handler, and
 * most handlers then call refresh, which rebuilds every widget from the panel's state snapshot.
 * m_refreshing is set during that rebuild, so the list and slider signals that the rebuild itself
 * raises do not call back into the panel. The panel holds the state; the dialog only shows it and
 * passes edits on.
 */
#include "ui/frmspeakers.h"

#include "library/songlibrary.h"
#include "playout/playout.h"
#include "station/station.h"
#include "ui/langctrl.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

FrmSpeakers::FrmSpeakers(Station& station, SpeakerPanel& panel, QWidget* parent)
    : QDialog(parent)
    , m_station(station)
    , m_panel(panel)
{
    setObjectName(QStringLiteral("frameSpeakers"));
    setWindowTitle(QStringLiteral("Speakers"));
    auto* top = new QHBoxLayout(this);
    lbxSpk = new QListWidget(this);
    lbxSpk->setObjectName(QStringLiteral("lbxSpk"));
    lbxSpk->setMinimumWidth(160);
    top->addWidget(lbxSpk);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    // Builds a line edit and its label, named "lbl" plus the name after its prefix: "tbxGender"
    // gets "lblGender". Gender and language are read-only, while both names can be edited.
    auto field = [&](const char* name, const char* caption, bool readOnly) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QLatin1String(name));
        box->setReadOnly(readOnly);
        auto* label = new QLabel(QLatin1String(caption), this);
        label->setObjectName(QStringLiteral("lbl") + QLatin1String(name).mid(3));
        form->addRow(label, box);
        return box;
    };
    cboSpkr = new QComboBox(this);
    cboSpkr->setObjectName(QStringLiteral("cboSpkr"));
    cboSpkr->setEditable(true);
    auto* voiceLabel = new QLabel(QStringLiteral("Speaker Mode Name"), this);
    voiceLabel->setObjectName(QStringLiteral("lblSpkr"));
    form->addRow(voiceLabel, cboSpkr);
    tbxGender = field("tbxGender", "Gender", true);
    tbxNameLang = field("tbxNameLang", "Language", true);
    tbxName1st = field("tbxName1st", "First Name", false);
    tbxNameLast = field("tbxNameLast", "Last Name", false);
    right->addLayout(form);

    auto* sliders = new QGridLayout;
    // Index i ties a label, slider and text box together: 0 speed, 1 pitch, 2 gain, the order that
    // refresh and the slider connections below use.
    const char* names[] = {"Speed", "Pitch", "Gain"};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QLatin1String(names[i]), this);
        label->setObjectName(QStringLiteral("lbl") + QLatin1String(names[i]));
        vsb[i] = new QSlider(Qt::Vertical, this);
        vsb[i]->setObjectName(QStringLiteral("vsb") + QLatin1String(names[i]));
        vsb[i]->setMinimumHeight(120);
        tbx[i] = new QLineEdit(this);
        tbx[i]->setObjectName(QStringLiteral("tbx") + QLatin1String(names[i]));
        tbx[i]->setReadOnly(true);
        tbx[i]->setMaximumWidth(60);
        sliders->addWidget(label, 0, i, Qt::AlignHCenter);
        sliders->addWidget(vsb[i], 1, i, Qt::AlignHCenter);
        sliders->addWidget(tbx[i], 2, i, Qt::AlignHCenter);
    }
    right->addLayout(sliders);
    auto* buttons = new QHBoxLayout;
    // The buttons are kept only here, and their index order (Add, Delete, Test, Close) is what the
    // connections below rely on.
    QPushButton* made[4];
    const char* buttonNames[][2] = {{"cmdAdd", "Add"}, {"cmdDel", "Delete"}, {"cmdTest", "Test"}, {"cmdOptClose", "Close"}};
    for (int i = 0; i < 4; ++i) {
        made[i] = new QPushButton(QLatin1String(buttonNames[i][1]), this);
        made[i]->setObjectName(QLatin1String(buttonNames[i][0]));
        buttons->addWidget(made[i]);
    }
    right->addLayout(buttons);
    top->addLayout(right, 1);
    LangCtrl::load(this, true, station.language());
    LangCtrl::load(this, false, station.language());

    connect(lbxSpk, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1, which means no selection, is skipped, as are the row changes that refresh
        // raises.
        if (!m_refreshing && row >= 0) {
            m_panel.lbxSpk_Click(row);
            refresh();
        }
    });
    // activated fires only on an operator's pick, not on refresh's setCurrentText, so no
    // m_refreshing check is needed here.
    connect(cboSpkr, &QComboBox::activated, this, [this](int m) {
        m_panel.cboSpkr_Click(m);
        refresh();
    });
    // textEdited fires only on typing, not on refresh's setText. Only a first-name edit is
    // followed by refresh; a last-name edit goes to the panel without rebuilding the widgets.
    connect(tbxName1st, &QLineEdit::textEdited, this, [this](const QString& t) {
        m_panel.tbxName1st_Change(t);
        refresh();
    });
    connect(tbxNameLast, &QLineEdit::textEdited, this, [this](const QString& t) { m_panel.tbxNameLast_Change(t); });
    connect(vsb[0], &QSlider::valueChanged, this, [this](int v) {
        if (!m_refreshing) { m_panel.vsbSpeed_Change(v); refresh(); }
    });
    connect(vsb[1], &QSlider::valueChanged, this, [this](int v) {
        if (!m_refreshing) { m_panel.vsbPitch_Change(v); refresh(); }
    });
    connect(vsb[2], &QSlider::valueChanged, this, [this](int v) {
        if (!m_refreshing) { m_panel.vsbGain_Change(v); refresh(); }
    });
    connect(made[0], &QPushButton::clicked, this, [this] { m_panel.cmdAdd_Click(); refresh(); });
    connect(made[1], &QPushButton::clicked, this, [this] { m_panel.cmdDel_Click(); refresh(); });
    connect(made[2], &QPushButton::clicked, this, [this] {
        const Playout& p = m_station.playout();
        // Passes true only when the playout is neither in auto mode nor playing an ad.
        m_panel.cmdTest_Click(!p.AutoMode && !p.adPlaying);
    });
    connect(made[3], &QPushButton::clicked, this, [this] {
        // Close only hides the dialog, so showPanel can show it again with its widgets intact.
        m_panel.cmdOptClose_Click();
        hide();
    });
}

void FrmSpeakers::showPanel()
{
    // The panel is told first, then the widgets are filled from its state, and only then is the
    // window shown and raised.
    m_panel.show();
    refresh();
    show();
    raise();
}

void FrmSpeakers::refresh()
{
    m_refreshing = true;
    const SpeakerPanelState& s = m_panel.state();
    // Clearing and refilling the list and setting the sliders raise currentRowChanged and
    // valueChanged; m_refreshing makes those handlers do nothing.
    lbxSpk->clear();
    lbxSpk->addItems(s.lines);
    lbxSpk->setCurrentRow(s.selected);
    cboSpkr->clear();
    cboSpkr->addItems(s.voices);
    cboSpkr->setCurrentText(s.voice);
    tbxGender->setText(s.gender);
    tbxNameLang->setText(s.language);
    tbxName1st->setText(s.firstName);
    tbxNameLast->setText(s.lastName);
    // Highest at the top, as the sliders stand.
    const int lows[] = {s.lowestSpeed, s.lowestPitch, 0};
    const int highs[] = {s.highestSpeed, s.highestPitch, 15};
    const int values[] = {s.speed, s.pitch, s.gain};
    for (int i = 0; i < 3; ++i) {
        vsb[i]->setRange(lows[i], highs[i]);
        // The range is set first because QSlider clamps a value into its current range; the
        // reverse order could cut the value to the old range.
        vsb[i]->setValue(values[i]);
        // With no voice the boxes stay blank, although the sliders still hold the values.
        tbx[i]->setText(s.voice.isEmpty() ? QString() : QString::number(values[i]));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{cboSpkr, tbxName1st, tbxNameLast, vsb[0], vsb[1], vsb[2]})
        w->setEnabled(s.enabled);
    m_refreshing = false;
}
