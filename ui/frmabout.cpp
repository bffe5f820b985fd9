/*
 * Builds a frameless About dialog with a large bold title, a one-line description and a translated
 * version caption, all centred. It is marked to stay open when the station locks. It closes on any
 * mouse press, any key, or when it stops being the active window while shown.
 */
#include "ui/frmabout.h"

#include "shell/language.h"
#include "ui/langctrl.h"
#include "ui/lockedwindow.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

FrmAbout::FrmAbout(const Language& language, const QString& version, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setProperty(KeepWhenLocked, true);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("The Merrowin Radio Vize"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.8);
    f.setBold(true);
    title->setFont(f);
    auto* line = new QLabel(QStringLiteral("Radio-station automation"), this);
    line->setObjectName(QStringLiteral("lblAbout"));
    auto* ver = new QLabel(this);
    ver->setObjectName(QStringLiteral("lblVersion"));
    LangCtrl::setCaption(ver, QStringLiteral("Version"), language, QLatin1Char(' ') + version);
    for (QLabel* l : {title, line, ver}) {
        l->setAlignment(Qt::AlignCenter);
        layout->addWidget(l);
    }
    layout->setContentsMargins(40, 30, 40, 30);
    LangCtrl::load(this, true, language);
    LangCtrl::load(this, false, language);
}

void FrmAbout::mousePressEvent(QMouseEvent*)
{
    close();
}

void FrmAbout::keyPressEvent(QKeyEvent*)
{
    close();
}

void FrmAbout::changeEvent(QEvent* e)
{
    // isVisible keeps a deactivation while hidden from calling close.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        close();
    QDialog::changeEvent(e);
}
