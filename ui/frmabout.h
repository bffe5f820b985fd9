#pragma once

#include <QDialog>

class Language;

// The About box: shown during start-up (closed on the first tick) and from
// the Help menu; a click, a key or leaving it closes it.
class FrmAbout : public QDialog
{
    Q_OBJECT

public:
    FrmAbout(const Language& language, const QString& version, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
};
