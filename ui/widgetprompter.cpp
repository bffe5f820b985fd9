#include "ui/widgetprompter.h"

#include <QInputDialog>
#include <QMessageBox>

void WidgetPrompter::MsgBox(const QString& text)
{
    QMessageBox::information(m_parent, QStringLiteral("Merrowin"), text);
}

std::optional<QString> WidgetPrompter::InputBox(const QString& prompt, const QString& title,
                                                const QString& defaultText)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

bool WidgetPrompter::YesNo(const QString& text, const QString& title)
{
    return QMessageBox::question(m_parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}
