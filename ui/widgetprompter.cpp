/*
 * Answers the operator prompts with modal Qt dialogs placed over the stored window; each call
 * blocks until the operator responds. Cancelling an input or password box gives no value, and the
 * yes/no question defaults to No.
 */
#include "ui/widgetprompter.h"

#include "ui/lockedwindow.h"

#include <QInputDialog>
#include <QMessageBox>

void WidgetPrompter::MsgBox(const QString& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Merrowin"), text, QMessageBox::Ok, m_parent);
    // A message stays to be read when the station locks itself.
    box.setProperty(KeepWhenLocked, true);
    box.exec();
}

std::optional<QString> WidgetPrompter::InputBox(const QString& prompt, const QString& title,
                                                const QString& defaultText)
{
    bool ok = false;
    // `ok` is false only on cancel, so an empty answer that the operator confirms still comes back
    // as a value.
    const QString answer = QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

std::optional<QString> WidgetPrompter::PasswordBox(const QString& prompt, const QString& title)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(m_parent, title, prompt, QLineEdit::Password, QString(), &ok);
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

bool WidgetPrompter::YesNo(const QString& text, const QString& title)
{
    // No is the default button, so pressing Enter answers no.
    return QMessageBox::question(m_parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}
