/*
 * A dialog that edits one list file, named after kind plus ".mrw" (for example insert.mrw),
 * through m_editor. The list widget shows the editor's lines and the text box edits the current
 * one. Each button calls one editor method and then refresh, which rebuilds the list from the
 * editor and selects the row that method returned. Apply and OK write through apply(); only Apply
 * also calls backupCheck.
 */
#include "ui/frmeditins.h"

#include "core/prompter.h"
#include "library/addfiles.h"
#include "shell/language.h"
#include "station/station.h"
#include "ui/frmfiledialog.h"
#include "ui/langctrl.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

FrmEditIns::FrmEditIns(Station& station, const QString& kind, QWidget* parent)
    : QDialog(parent)
    , m_station(station)
    , m_kind(kind)
    , m_editor(station.paths().file(kind + QStringLiteral(".mrw")), kind == QLatin1String("formats"), station.log())
{
    setObjectName(QStringLiteral("frmEditIns"));
    setWindowTitle(kind == QLatin1String("insert") ? QStringLiteral("Edit Insert List")
                   : kind == QLatin1String("formats") ? QStringLiteral("Edit Formats")
                                                      : QStringLiteral("Edit Talk"));
    resize(640, 520);
    auto* top = new QVBoxLayout(this);
    lbxItem = new QListWidget(this);
    lbxItem->setObjectName(QStringLiteral("lbxItem"));
    TextBox = new QLineEdit(this);
    TextBox->setObjectName(QStringLiteral("TextBox"));
    top->addWidget(lbxItem, 1);
    top->addWidget(TextBox);
    auto* row = new QHBoxLayout;
    auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        row->addWidget(b);
        return b;
    };
    auto* addValue = button("cmdAdd0", kind == QLatin1String("insert") ? "Add File(s)" : "Add Value");
    auto* addSection = button("cmdAdd1", "Add Section");
    m_delete = button("cmdDel", "Delete");
    auto* down = button("cmdMove0", "Move Down");
    auto* up = button("cmdMove1", "Move Up");
    row->addStretch(1);
    m_apply = button("cmdApply", "Apply");
    auto* ok = button("cmdOK", "OK");
    auto* cancel = button("cmdCancel", "Cancel");
    top->addLayout(row);
    LangCtrl::load(this, true, station.language());
    LangCtrl::load(this, false, station.language());
    // The file is loaded before the first refresh; refresh(0) selects the first line when there is
    // one.
    m_editor.load();
    refresh(0);

    const Language& l = station.language();
    connect(lbxItem, &QListWidget::currentRowChanged, this, [this](int r) {
        // The box shows the line trimmed, so leading indentation is not edited directly.
        TextBox->setText(r >= 0 ? m_editor.lines().value(r).trimmed() : QString());
        TextBox->setEnabled(r >= 0);
    });
    connect(TextBox, &QLineEdit::textEdited, this, [this](const QString& t) {
        // Only a line that is there can be edited: an empty list (a new
        // file, every line deleted) or no line chosen takes no text.
        const int r = lbxItem->currentRow();
        QListWidgetItem* item = lbxItem->item(r);
        if (!item || r >= m_editor.lines().size()) {
            TextBox->clear();
            return;
        }
        m_editor.setLine(r, t);
        // The item shows the line as the editor stored it, not the raw typed text.
        item->setText(m_editor.lines().value(r));
        m_apply->setEnabled(m_editor.applyEnabled());
    });
    connect(addSection, &QPushButton::clicked, this, [this, &l] {
        Prompter* p = m_station.prompter();
        // Without a prompter, name is nullopt and nothing is added.
        const auto name = p ? p->InputBox(l.LangText(QStringLiteral("Add new section")), windowTitle()) : std::nullopt;
        QString message;
        // On success the last line is selected; a failure shows a message only if the editor
        // supplied one.
        if (name && m_editor.addSection(*name, &message))
            refresh(int(m_editor.lines().size()) - 1);
        else if (!message.isEmpty() && p)
            p->MsgBox(message);
    });
    connect(addValue, &QPushButton::clicked, this, [this, &l] {
        const int r = lbxItem->currentRow();
        if (m_kind == QLatin1String("insert")) {
            // Audio files as values, chosen in the file chooser.
            FrmFileDialog chooser(m_station, FrmFileDialog::Mode::AddToInsert, this);
            if (chooser.exec() != QDialog::Accepted)
                return;
            const QStringList files = chooser.chosen();
            // The chosen files are added from last to first, each at the same row r; with no
            // current row, r is -1 and refresh(0) follows.
            for (int i = int(files.size()) - 1; i >= 0; --i)
                m_editor.addValue(r, files[i]);
            refresh(r + 1);
            return;
        }
        Prompter* p = m_station.prompter();
        if (const auto v = p ? p->InputBox(l.LangText(QStringLiteral("Add new value")), windowTitle()) : std::nullopt;
            v && !v->isEmpty()) {
            m_editor.addValue(r, *v);
            refresh(r + 1);
        }
    });
    // The row that remove returns is the one selected afterwards.
    connect(m_delete, &QPushButton::clicked, this, [this] { refresh(m_editor.remove(lbxItem->currentRow())); });
    connect(down, &QPushButton::clicked, this, [this] {
        // Moving needs exactly one selected line; move returns the line's new row.
        if (lbxItem->selectedItems().size() == 1)
            refresh(m_editor.move(lbxItem->currentRow(), true));
    });
    connect(up, &QPushButton::clicked, this, [this] {
        if (lbxItem->selectedItems().size() == 1)
            refresh(m_editor.move(lbxItem->currentRow(), false));
    });
    connect(m_apply, &QPushButton::clicked, this, [this] {
        m_editor.apply();
        m_editor.backupCheck();
        m_apply->setEnabled(false);
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        // OK applies only pending changes and skips backupCheck.
        if (m_editor.applyEnabled())
            m_editor.apply();
        accept();
    });
    // Cancel closes without calling apply.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void FrmEditIns::refresh(int select)
{
    lbxItem->clear();
    lbxItem->addItems(m_editor.lines());
    // An out-of-range select, such as -1 or a row past the end, leaves no line chosen and empties
    // the box.
    if (select >= 0 && select < lbxItem->count())
        lbxItem->setCurrentRow(select);
    else
        TextBox->clear();
    TextBox->setEnabled(lbxItem->currentRow() >= 0);
    m_delete->setEnabled(lbxItem->count() > 0);
    m_apply->setEnabled(m_editor.applyEnabled());
}

void FrmEditIns::selectSection(const QString& name)
{
    const QStringList lines = m_editor.lines();
    // Section lines are the ones without the indent; the match ignores case, and if several match,
    // the last one stays selected.
    for (int i = 0; i < lines.size(); ++i)
        if (!lines[i].startsWith(ListEditor::Indent) && lines[i].compare(name, Qt::CaseInsensitive) == 0)
            lbxItem->setCurrentRow(i);
}
