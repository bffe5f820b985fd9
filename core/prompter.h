#pragma once

#include <QString>

#include <optional>

// Operator questions and messages. The window shows message boxes; a
// headless station and the tests answer without one.
class Prompter
{
public:
    virtual ~Prompter() = default;
    virtual void MsgBox(const QString& text) = 0;
    // An answer typed by the operator; none when cancelled (and without an
    // operator to answer).
    virtual std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                            const QString& defaultText = QString())
    {
        Q_UNUSED(prompt);
        Q_UNUSED(title);
        Q_UNUSED(defaultText);
        return std::nullopt;
    }
    // A password typed by the operator, its characters hidden; none when
    // cancelled (and without an operator to answer).
    virtual std::optional<QString> PasswordBox(const QString& prompt, const QString& title)
    {
        Q_UNUSED(prompt);
        Q_UNUSED(title);
        return std::nullopt;
    }
    // A Yes/No question; true for Yes. Without an operator to answer, No.
    virtual bool YesNo(const QString& text, const QString& title)
    {
        Q_UNUSED(text);
        Q_UNUSED(title);
        return false;
    }
};
