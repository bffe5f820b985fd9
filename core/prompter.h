#pragma once

#include <QString>

// Operator questions and messages. The window shows message boxes; a
// headless station and the tests answer without one.
class Prompter
{
public:
    virtual ~Prompter() = default;
    virtual void MsgBox(const QString& text) = 0;
};
