#pragma once

#include <QObject>

#include <functional>

// Notices the operator at work in any window of the program (a key, a
// click, the wheel), so that an unlocked station does not lock itself while
// someone types in one of its dialogs.
class ActivityFilter : public QObject
{
public:
    explicit ActivityFilter(std::function<void()> active, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::function<void()> m_active;
};
