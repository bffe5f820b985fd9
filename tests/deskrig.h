#pragma once

// The demo station with its main window, offscreen, on a virtual clock with
// simulated players, for the window tests. With MERROWIN_SCREENSHOTS=DIR
// shot() saves what the operator would see.

#include "core/clock.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/prompter.h"
#include "shell/demostation.h"
#include "station/simulation.h"
#include "station/station.h"
#include "testutil.h"
#include "ui/frmmain.h"

#include <QAction>
#include <QCoreApplication>
#include <QTemporaryDir>

// Remembers the messages and the questions; answers Yes/No questions with
// `yes`, and the typed questions (input and password boxes) from `answers`
// in turn (none left: cancelled).
struct SilentPrompter : Prompter
{
    QStringList said;
    QStringList asked;
    QStringList answers;
    bool yes = false;
    void MsgBox(const QString& t) override { said << t; }
    std::optional<QString> InputBox(const QString& prompt, const QString&, const QString&) override
    {
        asked << prompt;
        return answers.isEmpty() ? std::nullopt : std::optional<QString>(answers.takeFirst());
    }
    std::optional<QString> PasswordBox(const QString& prompt, const QString&) override
    {
        asked << prompt;
        return answers.isEmpty() ? std::nullopt : std::optional<QString>(answers.takeFirst());
    }
    bool YesNo(const QString& text, const QString&) override
    {
        asked << text;
        return yes;
    }
};

struct DeskRig
{
    QTemporaryDir dir;
    VirtualClock clock{QDateTime(QDate(2026, 5, 4), QTime(14, 0))};
    std::unique_ptr<Station> station;
    std::unique_ptr<Simulation> simulation;
    std::unique_ptr<FrmMain> window;
    SilentPrompter prompter;

    // `password`: the settings file's "sw" (a station that starts locked).
    explicit DeskRig(const QString& password = QString())
    {
        QString error;
        if (!MakeDemoStation(dir.path(), &error))
            qFatal("%s", qPrintable(error));
        if (!password.isEmpty()) {
            Log log(clock, dir.path());
            IniWrite(dir.filePath("merrowin.mrw"), "Constants", "sw", password, log);
        }
        station = std::make_unique<Station>(clock, dir.path());
        station->setPlayerProgram(QString());
        simulation = std::make_unique<Simulation>(*station, clock);
        simulation->prepare();
        station->setPrompter(&prompter);
        window = std::make_unique<FrmMain>(*station);
        station->setWindow(window.get());
        if (station->Form_Load() != Station::LoadResult::Loaded)
            qFatal("start-up failed");
        window->resize(1024, 768);
        window->show();
        window->LangChoice(station->constants().UserLanguage);
    }
    ~DeskRig() { station->Form_Unload(); }

    // Station time passes; the first run includes the first tick.
    void run(double seconds)
    {
        const bool first = station->playout().firstTickPending;
        simulation->runUntil(clock.now().addMSecs(qint64(seconds * 1000)));
        if (first)
            window->firstTick();
        QCoreApplication::processEvents();
    }
    template<typename T = QObject>
    T* get(const QString& name) { return qobject_cast<T*>(window->control(name)); }
    QAction* action(const char* name) { return get<QAction>(QLatin1String(name)); }
    QStringList warnings() { return testutil::logTexts(station->log().fileFor("warning")); }
    void shot(QWidget* w, const QString& name)
    {
        const QString to = qEnvironmentVariable("MERROWIN_SCREENSHOTS");
        if (!to.isEmpty())
            w->grab().save(to + "/" + name + ".png");
    }
    void shot(const QString& name) { shot(window.get(), name); }
};
