#pragma once

#include "remote/httpserver.h"
#include "remote/remotesettings.h"
#include "remote/stationview.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <array>
#include <optional>

class Station;
class Webhooks;

// Now playing and remote control: an HTTP server inside the station, on its
// thread, answering from the live state and acting through the same playout
// commands as the window's buttons. Off unless the [Remote] section of the
// settings switches it on (see RemoteSettings).
//
//   GET  /                 the web page (now playing, countdown, next, buttons)
//   GET  /api/now          what is on air, what comes next and when, mode, format
//   GET  /api/cue          the Cue List, next first, with expected air times
//   GET  /api/history      the History List (?limit=N)
//   GET  /api/events       Server-Sent Events: now, item, cue, mode
//   GET  /api/stats        requests answered, tick and event-loop delays (?seconds=N)
//   POST /api/mode         {"mode": "Auto" | "Manual"}
//   POST /api/next         Auto mode: the next item now
//   POST /api/fade, /api/cut   Manual mode: what is on air fades or stops
//   POST /api/cue          {"entry": N} or {"path": "/file"}: cued (Manual mode)
//   DELETE /api/cue/ID     the Cue List line of that id goes
//
// Control needs "Authorization: Bearer TOKEN" with the settings' token, and
// an unlocked station (edit mode); reading needs nothing.
class RemoteControl : public QObject
{
    Q_OBJECT

public:
    explicit RemoteControl(Station& station, QObject* parent = nullptr);
    ~RemoteControl() override;

    // Starts as the settings file says; false when it is off or could not
    // listen (the reason in the warning log).
    bool start();
    bool start(const RemoteSettings& settings);
    bool running() const { return m_server.isListening(); }
    quint16 port() const { return m_server.port(); }
    const RemoteSettings& settings() const { return m_settings; }
    HttpServer& server() { return m_server; }

    // One request, as the server hands it over (also for tests without sockets).
    HttpResponse handle(const HttpRequest& request);

private:
    // The token and the lock: an answer refusing the request, or nothing.
    std::optional<HttpResponse> refuseControl(const HttpRequest& request) const;
    HttpResponse control(const HttpRequest& request, const QString& what, const QString& argument);
    HttpResponse setMode(const QJsonObject& body);
    HttpResponse next();
    HttpResponse fadeOrCut(bool fade);
    HttpResponse cueEntry(const QJsonObject& body);
    HttpResponse removeCueLine(const QString& id);
    HttpResponse page() const;
    HttpResponse stats(int seconds) const;
    HttpResponse eventStream();

    void itemStarted(int player, const QString& title, int seconds);
    void watch();
    void loopBeat();

    Station& m_station;
    RemoteSettings m_settings;
    StationView m_view;
    HttpServer m_server;
    Webhooks* m_webhooks = nullptr;
    bool m_listening = false;
    // Changes the feed tells of: the Cue List (its model's signals, sent
    // together a moment later) and mode, lock and format (looked at often).
    QTimer m_watch;
    bool m_cueChanged = false;
    QJsonObject m_lastMode;
    // How late the event loop runs a 100 ms timer: what holds the thread
    // holds the tick as much. Worst since the start, and per second for the
    // last minute.
    QTimer m_beat;
    QElapsedTimer m_beatClock;
    qint64 m_lastBeatMs = -1;
    qint64 m_worstLateMs = 0;
    std::array<qint64, 60> m_lateBySecond{};
    qint64 m_lateSecond = 0;
};
