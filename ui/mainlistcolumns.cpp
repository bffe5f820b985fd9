/*
 * Builds a clickable header over a list view that has one column, and a delegate that paints each
 * line's extra fields at that header's section positions. The constructor creates the header and
 * its caption model, then installs the delegate on the list. A click on a section is turned into
 * an entry field and passed to the sort callback. Header and delegate share the sections: showing
 * or hiding one changes what the delegate draws, and the list's viewport is repainted after each
 * resize or toggle.
 */
#include "ui/mainlistcolumns.h"

#include "library/fields.h"
#include "library/mainlist.h"
#include "library/songlibrary.h"

#include <QHeaderView>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

// Column 0 and any out-of-range column give the artist field, so the table is never indexed past
// its end; column 3, for example, gives Field::LastTime.
int MainListColumns::fieldOf(int column)
{
    static const int fields[] = {Field::Artist, Field::Duration, Field::Category, Field::LastTime};
    return column >= 0 && column <= Optional ? fields[column] : Field::Artist;
}

MainListColumns::MainListColumns(QListView* list, const SongLibrary& library, std::function<void(int field)> sort,
                                 QWidget* parent)
    : QObject(parent)
    , m_list(list)
{
    // The model has one caption per column, 0 through Optional (four in all), and no rows; it only
    // feeds the header its texts.
    m_captions = new QStandardItemModel(0, Optional + 1, this);
    m_header = new QHeaderView(Qt::Horizontal, parent);
    m_header->setObjectName(QStringLiteral("hdrMain"));
    m_header->setModel(m_captions);
    m_header->setSectionsClickable(true);
    m_header->setSortIndicatorShown(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setStretchLastSection(false);
    // Section 0 takes whatever width is left. Sections 1..3 start hidden at fixed widths: 150
    // pixels for the last played time and 80 for the others.
    m_header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c <= Optional; ++c) {
        m_header->resizeSection(c, c == 3 ? 150 : 80);
        m_header->setSectionHidden(c, true);
    }
    setCaptions({QStringLiteral("Artist - Song"), QStringLiteral("Length"), QStringLiteral("Category"),
                 QStringLiteral("Last Played")});
    list->setItemDelegate(new MainListDelegate(library, m_header, list));
    // The lambda holds its own copy of `sort`, so the callback stays valid for as long as the
    // connection does.
    connect(m_header, &QHeaderView::sectionClicked, this, [sort](int column) { sort(fieldOf(column)); });
    // The lines are drawn again where the sections now are.
    connect(m_header, &QHeaderView::sectionResized, list->viewport(), qOverload<>(&QWidget::update));
    fit();
}

void MainListColumns::setCaptions(const QStringList& captions)
{
    // Captions beyond column Optional are ignored, and a shorter list leaves the remaining
    // captions as they were.
    for (int c = 0; c < captions.size() && c <= Optional; ++c)
        m_captions->setHorizontalHeaderItem(c, new QStandardItem(captions[c]));
}

bool MainListColumns::shown(int column) const
{
    // Column 0 is never reported as shown, because only the optional columns can be toggled.
    return column >= 1 && column <= Optional && !m_header->isSectionHidden(column);
}

void MainListColumns::setShown(int column, bool on)
{
    // Column 0 and out-of-range columns are ignored, so the stretching first column can never be
    // hidden.
    if (column < 1 || column > Optional)
        return;
    m_header->setSectionHidden(column, !on);
    fit();
    m_list->viewport()->update();
}

void MainListColumns::fit()
{
    // Pins the header's height to its current size hint. This runs once at construction and again
    // after each show or hide.
    m_header->setFixedHeight(m_header->sizeHint().height());
}

MainListDelegate::MainListDelegate(const SongLibrary& library, QHeaderView* header, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_library(library)
    , m_header(header)
{
}

void MainListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A line counts as unplayable when its UnplayableRole text is non-empty. It is then drawn dark
    // red, light pink when selected, and struck through.
    if (index.data(MainListModel::UnplayableRole).toString().isEmpty())
        return;
    option->palette.setColor(QPalette::Text, QColor(0xc0, 0, 0));
    option->palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xc0, 0xc0));
    option->font.setStrikeOut(true);
}

void MainListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // When no optional section is visible, the line is drawn the default way across the full
    // width.
    bool extra = false;
    for (int c = 1; c <= MainListColumns::Optional; ++c)
        extra = extra || !m_header->isSectionHidden(c);
    if (!extra) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The whole line (selection and all) as usual, its text cut to the first
    // column; the other columns at their sections.
    QStyleOptionViewItem first = option;
    initStyleOption(&first, index);
    const QString text = first.text;
    // The text is cut to the first section's width less 8 pixels so it stops before the other
    // columns. The selection background still spans the whole row.
    first.text = first.fontMetrics.elidedText(text, Qt::ElideRight, m_header->sectionSize(0) - 8);
    first.widget->style()->drawControl(QStyle::CE_ItemViewItem, &first, painter, first.widget);
    // The entry number from NumberRole is what looks up the other fields in the library.
    const int entry = index.data(MainListModel::NumberRole).toInt();
    painter->save();
    painter->setFont(first.font);
    // Extra columns use the first column's font and colour, so an unplayable line stays red in
    // every column.
    painter->setPen(first.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                              : QPalette::Text));
    for (int c = 1; c <= MainListColumns::Optional; ++c) {
        if (m_header->isSectionHidden(c))
            continue;
        QString value = m_library.Entries(MainListColumns::fieldOf(c), entry);
        if (c == 1) { // the length as minutes and seconds
            bool ok = false;
            const int seconds = value.trimmed().toInt(&ok);
            // A length of "185" becomes "3:05". A value that does not parse as an integer is shown
            // as it stands.
            value = ok ? QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')) : value;
        }
        // Cells follow the header's sections by their viewport position, inset 4 pixels on each
        // side.
        const QRect cell(m_header->sectionViewportPosition(c) + 4, option.rect.top(), m_header->sectionSize(c) - 8,
                         option.rect.height());
        painter->drawText(cell, Qt::AlignVCenter | (c == 1 ? Qt::AlignRight : Qt::AlignLeft),
                          first.fontMetrics.elidedText(value, Qt::ElideRight, cell.width()));
    }
    painter->restore();
}
