#pragma once

#include <QString>

// Operator questions and messages. The window shows message boxes; a
// headless station and the tests answer without one.
class Prompter
{
public:
    virtual ~Prompter() = default;
    virtual void MsgBox(const QString& text) = 0;
    // A Yes/No question; true for Yes. Without an operator to answer, No.
    virtual bool YesNo(const QString& text, const QString& title)
    {
        Q_UNUSED(text);
        Q_UNUSED(title);
        return false;
    }
};
