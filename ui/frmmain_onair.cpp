// The main window's on-air display: the title on air, the large countdowns
// (time left, next scheduled event), the Cue List's air times, the text
// size, and the keyboard.

#include "ui/frmmain.h"

#include "core/clock.h"
#include "core/inifile.h"
#include "core/prompter.h"
#include "library/songlibrary.h"
#include "playout/playout.h"
#include "programming/programming.h"
#include "shell/language.h"
#include "station/station.h"
#include "ui/cuelistview.h"
#include "ui/mainlistcolumns.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

constexpr double MinFontScale = 0.5;
constexpr double MaxFontScale = 3.0;

QLabel* Caption(QWidget* parent, const QString& name, const char* text)
{
    auto* l = new QLabel(QLatin1String(text), parent);
    l->setObjectName(name);
    return l;
}

} // namespace

void FrmMain::buildOnAirRow(QWidget* central, QVBoxLayout* top)
{
    // What is on air, how long it has left and what the schedule does next,
    // large enough to be read across the room.
    auto* row = new QHBoxLayout;
    // A caption over a large value, in its share of the row.
    auto box = [&](const char* caption, const QString& name, Qt::Alignment align, int stretch) {
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        column->addWidget(Caption(central, name + QStringLiteral("Caption"), caption), 0, align);
        auto* value = new QLabel(align == Qt::AlignLeft ? QString() : QStringLiteral("--:--"), central);
        value->setObjectName(name);
        value->setProperty("noCaption", true);
        value->setAlignment(align == Qt::AlignLeft ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        m_named.insert(name, value);
        column->addWidget(value);
        row->addLayout(column, stretch);
        return value;
    };
    lblNowPlaying = box("Now Playing:", QStringLiteral("lblNowPlaying"), Qt::AlignLeft, 3);
    lblNowPlaying->setMinimumWidth(100);
    lblNowPlaying->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblTimeLeft = box("Time Left", QStringLiteral("lblTimeLeft"), Qt::AlignHCenter, 1);
    // Next (Auto mode) beside the countdown it cuts short.
    btnNext = new QPushButton(QStringLiteral("Next"), central);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    m_named.insert(btnNext->objectName(), btnNext);
    row->addWidget(btnNext, 0, Qt::AlignBottom);
    lblNextEvent = box("Next Event", QStringLiteral("lblNextEvent"), Qt::AlignHCenter, 2);
    lblNextEvent->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addLayout(row);
    m_baseFont = font();
}

void FrmMain::scaleFonts()
{
    // The window's height sets the size (at 768 pixels the clock is about
    // twice the normal text), times the operator's own factor.
    const double base = m_baseFont.pointSizeF() > 0 ? m_baseFont.pointSizeF() : 10;
    const double bySize = std::clamp(height() / 768.0, 0.8, 3.0) * m_fontScale;
    auto set = [&](QLabel* l, double factor) {
        QFont f = m_baseFont;
        f.setBold(true);
        f.setPointSizeF(std::max(6.0, base * factor * bySize));
        l->setFont(f);
    };
    set(lblTime, 2.0);
    set(lblTimeLeft, 2.6);
    set(lblNextEvent, 1.6);
    set(lblNowPlaying, 1.6);
    // However large the operator's factor, the countdowns keep to their
    // share of the row: the time left a fifth of the window, the next
    // event's time a quarter (its name gives way first).
    auto fitTo = [](QLabel* l, const QString& sample, int width) {
        QFont f = l->font();
        while (f.pointSizeF() > 6 && QFontMetrics(f).horizontalAdvance(sample) > width)
            f.setPointSizeF(f.pointSizeF() * 0.9);
        l->setFont(f);
    };
    fitTo(lblTimeLeft, QStringLiteral("00:00"), width() / 5);
    fitTo(lblNextEvent, QStringLiteral("Ads  00:00:00"), width() / 4);
    fitTo(lblTime, QStringLiteral("00:00:00"), width() / 4);
}

void FrmMain::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    scaleFonts();
}

void FrmMain::setFontScale(double scale)
{
    m_fontScale = std::clamp(scale, MinFontScale, MaxFontScale);
    scaleFonts();
    IniWrite(m_station.paths().settingsFile(), QStringLiteral("Position"), QStringLiteral("FontScale"),
             QString::number(m_fontScale, 'f', 2), m_station.log());
}

void FrmMain::refreshCueTimes(const QDateTime& now)
{
    if (!m_cueView)
        return;
    Playout& playout = m_station.playout();
    const ItemList& cue = m_station.library().cueList();
    // Items play from the bottom: in Auto mode the bottom line is next.
    m_cueView->setTimes(playout.expectedAirTimes(now), playout.AutoMode ? cue.count() - 1 : -1);
}

void FrmMain::refreshOnAirDisplay(const QDateTime& now)
{
    if (!m_cueView)
        return;
    refreshCueTimes(now);
    const ScheduledEvent next = m_station.programming().NextScheduledEvent(now);
    if (!next.at.isValid()) {
        lblNextEvent->setText(QStringLiteral("--:--"));
        return;
    }
    const qint64 seconds = std::max<qint64>(0, now.secsTo(next.at));
    const QString in = seconds >= 3600 ? QStringLiteral("%1:%2").arg(seconds / 3600).arg(MinSec(int(seconds % 3600)))
                                       : MinSec(int(seconds));
    // The time is always shown whole; the name gives way when room is short.
    const QFontMetrics fm(lblNextEvent->font());
    const int room = lblNextEvent->width() - fm.horizontalAdvance(QStringLiteral("  ") + in) - 4;
    const QString name = m_station.language().LangText(next.name);
    lblNextEvent->setText(fm.elidedText(name, Qt::ElideRight, std::max(0, room)) + QStringLiteral("  ") + in);
    lblNextEvent->setToolTip(name + QStringLiteral("  ") + in);
}

void FrmMain::assignShortcuts()
{
    // The live-assist keys: shown beside the menu items, listed in Help.
    const std::pair<const char*, QKeySequence> keys[] = {
        {"mnuBtn5", QKeySequence(Qt::Key_F5)},
        {"mnuBtn6", QKeySequence(Qt::Key_F6)},
        {"mnuBtn7", QKeySequence(Qt::Key_F7)},
        {"mnuBtn8", QKeySequence(Qt::Key_F8)},
        {"mnuNext", QKeySequence(Qt::Key_F9)},
        {"mnu2Play0", QKeySequence(Qt::CTRL | Qt::Key_F5)},
        {"mnu2Play1", QKeySequence(Qt::CTRL | Qt::Key_F6)},
        {"mnu2Play2", QKeySequence(Qt::CTRL | Qt::Key_F7)},
        {"mnuSearch", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"mnuFontLarger", QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        {"mnuFontSmaller", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
    };
    for (const auto& [name, key] : keys)
        if (auto* a = qobject_cast<QAction*>(control(QLatin1String(name)))) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
    // Ctrl+= too, where + needs the shift key.
    if (auto* a = qobject_cast<QAction*>(control(QStringLiteral("mnuFontLarger"))))
        a->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
}

QString FrmMain::shortcutList() const
{
    const Language& language = m_station.language();
    QStringList lines;
    const std::pair<const char*, const char*> fixed[] = {
        {"Return", "Cue the selected Main List lines"},
        {"Delete", "Remove the selected Cue List lines"},
    };
    for (const auto& [key, what] : fixed)
        lines << QLatin1String(key) + QLatin1Char('\t') + language.LangText(QLatin1String(what));
    for (QAction* a : findChildren<QAction*>()) {
        if (a->shortcut().isEmpty() || !a->isVisible())
            continue;
        lines << a->shortcut().toString(QKeySequence::NativeText) + QLatin1Char('\t')
                     + QString(a->text()).remove(QLatin1Char('&'));
    }
    return lines.join(QLatin1Char('\n'));
}

void FrmMain::showMainColumn(int column, bool on)
{
    m_mainColumns->setShown(column, on);
    if (auto* a = qobject_cast<QAction*>(control(QStringLiteral("mnuColumn%1").arg(column))))
        a->setChecked(on);
    QStringList shown;
    for (int c = 1; c <= MainListColumns::Optional; ++c)
        shown << (m_mainColumns->shown(c) ? QStringLiteral("1") : QStringLiteral("0"));
    IniWrite(m_station.paths().settingsFile(), QStringLiteral("Position"), QStringLiteral("MainColumns"),
             shown.join(QLatin1Char(',')), m_station.log());
}
