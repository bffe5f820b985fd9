/*
 * Declares the Prompter that shows its questions as dialogs over one window.
 */
#pragma once

#include "core/prompter.h"

#include <QPointer>
#include <QWidget>

// Operator questions as message boxes and input boxes over a window.
class WidgetPrompter final : public Prompter
{
public:
    explicit WidgetPrompter(QWidget* parent) : m_parent(parent) {}
    void MsgBox(const QString& text) override;
    std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override;
    std::optional<QString> PasswordBox(const QString& prompt, const QString& title) override;
    bool YesNo(const QString& text, const QString& title) override;

private:
    // A QPointer becomes null when its window is destroyed, so later dialogs then open without a
    // parent.
    QPointer<QWidget> m_parent;
};
