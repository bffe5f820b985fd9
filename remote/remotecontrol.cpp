// Now playing and remote control: the routes, the token and lock checks, the
// playout commands, the event feed and the webhooks.

#include "remote/remotecontrol.h"

#include "core/clock.h"
#include "core/log.h"
#include "library/fields.h"
#include "library/itemlist.h"
#include "library/songlibrary.h"
#include "playout/playout.h"
#include "programming/programming.h"
#include "remote/webhooks.h"
#include "station/station.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>

#include <cmath>
#include <limits>

namespace {

// Compares a secret in a time that tells nothing of where it differs or how
// long it is: both are hashed, and every byte of the hashes compared.
bool SameSecret(const QByteArray& given, const QByteArray& expected)
{
    // Hashing gives both sides 32 bytes, so the loop always runs the same length whatever the
    // lengths of the inputs.
    const QByteArray a = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(expected, QCryptographicHash::Sha256);
    unsigned char diff = 0;
    // The differences are OR-ed together without any early exit, so every byte is always visited.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QByteArray Compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// This gives a 405 whose Allow field lists the methods the path takes, for example "GET, POST".
HttpResponse NotAllowed(const QByteArray& allow)
{
    HttpResponse r = HttpResponse::error(405, QStringLiteral("Use ") + QString::fromLatin1(allow) + QStringLiteral(" here"));
    r.headers.emplaceBack("Allow", allow);
    return r;
}

// This is the loopBeat() timer's interval. Lateness is measured as time beyond it.
constexpr int BeatMs = 100;

} // namespace

RemoteControl::RemoteControl(Station& station, QObject* parent)
    : QObject(parent)
    , m_station(station)
    , m_view(station)
    , m_server([this](const HttpRequest& r) { return handle(r); }, this)
{
}

RemoteControl::~RemoteControl()
{
    // The server is closed before the members go away, so no connection can reach handle() during
    // destruction.
    m_server.close();
}

bool RemoteControl::start()
{
    return start(LoadRemoteSettings(m_station.paths().settingsFile()));
}

bool RemoteControl::start(const RemoteSettings& settings)
{
    // The settings are kept even when the server is disabled, because refuseControl() reads them.
    m_settings = settings;
    Log& log = m_station.log();
    if (!settings.enabled)
        return false;
    for (const QString& problem : settings.problems)
        log.LogWarning(QStringLiteral("Remote control: ") + problem);
    if (!m_server.listen(settings.address, settings.port)) {
        log.LogWarning(QStringLiteral("Remote control not started: cannot listen on %1 port %2 (%3)")
                           .arg(settings.address.toString())
                           .arg(settings.port)
                           .arg(m_server.errorString()));
        return false;
    }
    log.LogWarning(QStringLiteral("Remote control on http://%1:%2/ (%3)")
                       .arg(settings.address.protocol() == QAbstractSocket::IPv6Protocol
                                ? QLatin1Char('[') + settings.address.toString() + QLatin1Char(']')
                                : settings.address.toString())
                       .arg(m_server.port())
                       .arg(settings.controlAllowed() ? QStringLiteral("control with the token")
                                                      : QStringLiteral("read only: no token set")));
    if (!settings.address.isLoopback())
        log.LogWarning(QStringLiteral("Remote control listens beyond this computer, on ") + settings.address.toString());
    // Starting again only listens anew. The listener, signals and timers below are set up once, so
    // they are not doubled.
    if (m_listening)
        return true; // started again: the hooks are in place
    m_listening = true;
    m_webhooks = new Webhooks(settings.webhooks, log, m_station.clock(), this);
    // The item listener stays registered with the station, so the QPointer turns it into a no-op
    // once this object is gone.
    QPointer<RemoteControl> self(this);
    m_station.addItemListener([self](int player, const QString& title, int seconds) {
        if (self)
            self->itemStarted(player, title, seconds);
    });
    ItemList& cue = m_station.library().cueList();
    // Every kind of change to the Cue List only sets a flag. watch() then sends at most one "cue"
    // event every 250 ms, however many changes came.
    auto changed = [this] { m_cueChanged = true; };
    connect(&cue, &QAbstractItemModel::rowsInserted, this, changed);
    connect(&cue, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(&cue, &QAbstractItemModel::rowsMoved, this, changed);
    connect(&cue, &QAbstractItemModel::modelReset, this, changed);
    connect(&cue, &QAbstractItemModel::dataChanged, this, changed);
    m_lastMode = m_view.modeState();
    m_watch.setInterval(250);
    connect(&m_watch, &QTimer::timeout, this, &RemoteControl::watch);
    m_watch.start();
    m_beatClock.start();
    // A precise timer keeps the timer's own coarseness out of the lateness that loopBeat()
    // measures.
    m_beat.setTimerType(Qt::PreciseTimer);
    m_beat.setInterval(BeatMs);
    connect(&m_beat, &QTimer::timeout, this, &RemoteControl::loopBeat);
    m_beat.start();
    return true;
}

void RemoteControl::itemStarted(int player, const QString& title, int seconds)
{
    // Inside the tick: only noted here. What is sent is put together once
    // the tick is over, when the lists and players are read again.
    m_view.itemStarted(player, title, seconds);
    // The started item is taken now, while it is current. The surrounding state is read later, in
    // the queued call.
    const QJsonObject item = m_view.startedItem(player);
    // A queued call runs only after the tick has returned to the event loop, so now() sees the
    // lists and players as the tick left them.
    QMetaObject::invokeMethod(this, [this, item] {
        const QJsonObject now = m_view.now();
        m_server.sendEvent("item", Compact({{QStringLiteral("item"), item}, {QStringLiteral("now"), now}}));
        // The webhook gets the item together with the time, mode, format and next fields of the
        // same now() snapshot.
        QJsonObject hook{{QStringLiteral("event"), QStringLiteral("item")},
                         {QStringLiteral("time"), now.value(QStringLiteral("time"))},
                         {QStringLiteral("mode"), now.value(QStringLiteral("mode"))},
                         {QStringLiteral("format"), now.value(QStringLiteral("format"))},
                         {QStringLiteral("item"), item},
                         {QStringLiteral("next"), now.value(QStringLiteral("next"))}};
        if (m_webhooks)
            m_webhooks->post(Compact(hook));
    }, Qt::QueuedConnection);
}

void RemoteControl::watch()
{
    // With no stream listening nothing is sent, but the remembered state is refreshed. A stream
    // opened later therefore does not get stale changes.
    if (m_server.streamCount() == 0) {
        m_cueChanged = false;
        m_lastMode = m_view.modeState();
        return;
    }
    const QJsonObject mode = m_view.modeState();
    if (mode != m_lastMode) {
        m_lastMode = mode;
        m_server.sendEvent("mode", Compact(mode));
    }
    if (m_cueChanged) {
        m_cueChanged = false;
        m_server.sendEvent("cue", Compact(m_view.cue()));
    }
}

void RemoteControl::loopBeat()
{
    // Lateness is the gap beyond BeatMs. For example, a previous beat at 1000 ms and this one at
    // 1250 ms gives 150 ms late. While m_lastBeatMs is still negative, this beat only sets the
    // start point.
    const qint64 now = m_beatClock.elapsed();
    if (m_lastBeatMs >= 0) {
        const qint64 late = std::max<qint64>(0, now - m_lastBeatMs - BeatMs);
        m_worstLateMs = std::max(m_worstLateMs, late);
        // m_lateBySecond is a ring indexed by second modulo its size, and m_lateSecond is the last
        // second written.
        const qint64 second = now / 1000;
        if (second != m_lateSecond) {
            // The seconds with no beat at all count as none late.
            for (qint64 s = m_lateSecond + 1; s <= second && s <= m_lateSecond + qint64(m_lateBySecond.size()); ++s)
                m_lateBySecond[size_t(s % qint64(m_lateBySecond.size()))] = 0;
            m_lateSecond = second;
        }
        qint64& slot = m_lateBySecond[size_t(second % qint64(m_lateBySecond.size()))];
        slot = std::max(slot, late);
    }
    m_lastBeatMs = now;
}

std::optional<HttpResponse> RemoteControl::refuseControl(const HttpRequest& request) const
{
    // The checks run in a fixed order: control off (403), no Authorization (401 with a challenge),
    // wrong scheme or token (403), station locked (403). nullopt means the request may act.
    if (!m_settings.controlAllowed())
        return HttpResponse::error(403, QStringLiteral("Control is off: the [Remote] section of the settings sets no Token"));
    const QByteArray authorization = request.header("authorization");
    if (authorization.isEmpty()) {
        HttpResponse r = HttpResponse::error(401, QStringLiteral("Control needs the token: Authorization: Bearer TOKEN"));
        r.headers.emplaceBack("WWW-Authenticate", "Bearer realm=\"merrowin\"");
        return r;
    }
    // The scheme is what comes before the first space, matched case-insensitively, and the token
    // is trimmed. For example, "bearer  abc " gives "abc". Any other scheme fails as a wrong
    // token.
    const qsizetype blank = authorization.indexOf(' ');
    const bool bearer = blank > 0 && authorization.first(blank).compare("Bearer", Qt::CaseInsensitive) == 0;
    const QByteArray given = bearer ? authorization.sliced(blank + 1).trimmed() : QByteArray();
    if (!bearer || !SameSecret(given, m_settings.token.toUtf8()))
        return HttpResponse::error(403, QStringLiteral("Wrong token"));
    if (!m_station.editMode())
        return HttpResponse::error(403, QStringLiteral("The station is locked (Edit Enable is off): it takes control "
                                                       "only from its own window"));
    return std::nullopt;
}

HttpResponse RemoteControl::handle(const HttpRequest& request)
{
    const QString path = request.path;
    const QByteArray& method = request.method;
    // HEAD is routed like GET, and the server leaves out the body.
    const bool read = method == "GET" || method == "HEAD";
    if (path == QLatin1String("/") || path == QLatin1String("/index.html"))
        return read ? page() : NotAllowed("GET");
    if (!path.startsWith(QLatin1String("/api/")))
        return HttpResponse::error(404, QStringLiteral("Nothing at ") + path);
    // This strips "/api/", so "/api/cue/12" gives "cue/12".
    const QString what = path.mid(5);
    if (what == QLatin1String("now"))
        return read ? HttpResponse::json(200, m_view.now()) : NotAllowed("GET");
    if (what == QLatin1String("history")) {
        if (!read)
            return NotAllowed("GET");
        bool ok = true;
        const QString limitText = request.queryValue(QStringLiteral("limit"));
        // With no limit every entry is returned. Text that is not a number, such as "abc", or a
        // negative value such as "-1" gets a 400.
        const int limit = limitText.isEmpty() ? std::numeric_limits<int>::max() : limitText.toInt(&ok);
        if (!ok || limit < 0)
            return HttpResponse::error(400, QStringLiteral("limit must be a whole number from 0"));
        return HttpResponse::json(200, m_view.history(limit));
    }
    if (what == QLatin1String("events"))
        return read ? eventStream() : NotAllowed("GET");
    if (what == QLatin1String("stats")) {
        if (!read)
            return NotAllowed("GET");
        bool ok = true;
        const QString text = request.queryValue(QStringLiteral("seconds"));
        // The default covers the whole ring, and the range is 1 to the ring's size.
        const int seconds = text.isEmpty() ? int(m_lateBySecond.size()) : text.toInt(&ok);
        if (!ok || seconds < 1 || seconds > int(m_lateBySecond.size()))
            return HttpResponse::error(400, QStringLiteral("seconds must be a whole number from 1 to %1").arg(m_lateBySecond.size()));
        return stats(seconds);
    }
    if (what == QLatin1String("cue")) {
        if (read)
            return HttpResponse::json(200, m_view.cue());
        return method == "POST" ? control(request, what, QString()) : NotAllowed("GET, POST");
    }
    if (what.startsWith(QLatin1String("cue/")))
        return method == "DELETE" ? control(request, QStringLiteral("cue/"), what.mid(4)) : NotAllowed("DELETE");
    for (const char* command : {"mode", "next", "fade", "cut"})
        if (what == QLatin1String(command))
            return method == "POST" ? control(request, what, QString()) : NotAllowed("POST");
    return HttpResponse::error(404, QStringLiteral("No such request: ") + path);
}

HttpResponse RemoteControl::control(const HttpRequest& request, const QString& what, const QString& argument)
{
    // The token is checked before the body is looked at, so the body of a refused request is never
    // parsed.
    if (std::optional<HttpResponse> refused = refuseControl(request))
        return *refused;
    QJsonObject body;
    // A body of blanks only counts as none and gives an empty object. Parameters are cut from the
    // type, so "application/json; charset=utf-8" passes.
    if (!request.body.trimmed().isEmpty()) {
        const QByteArray type = request.header("content-type").split(';').first().trimmed().toLower();
        if (type != "application/json")
            return HttpResponse::error(415, QStringLiteral("Send the body as application/json"));
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError)
            return HttpResponse::error(400, QStringLiteral("The body is not a JSON object: ") + error.errorString());
        if (!doc.isObject())
            return HttpResponse::error(400, QStringLiteral("The body is not a JSON object"));
        body = doc.object();
    }
    const QString& command = what;
    // Remote commands are not the operator's work at the window: they do
    // not hold off the station's locking itself.
    m_station.log().LogWrite(QStringLiteral("Remote control: ") + QString::fromLatin1(request.method) + QLatin1Char(' ')
                                 + request.path,
                             QStringLiteral("log"));
    // Only "cue/" reaches the final call, since handle() passes nothing else to control().
    if (command == QLatin1String("mode"))
        return setMode(body);
    if (command == QLatin1String("next"))
        return next();
    if (command == QLatin1String("fade") || command == QLatin1String("cut"))
        return fadeOrCut(command == QLatin1String("fade"));
    if (command == QLatin1String("cue"))
        return cueEntry(body);
    return removeCueLine(argument);
}

HttpResponse RemoteControl::setMode(const QJsonObject& body)
{
    const QString wanted = body.value(QStringLiteral("mode")).toString();
    // The match ignores case, so "auto" and "MANUAL" are accepted too.
    const bool toAuto = wanted.compare(QLatin1String("Auto"), Qt::CaseInsensitive) == 0;
    if (!toAuto && wanted.compare(QLatin1String("Manual"), Qt::CaseInsensitive) != 0)
        return HttpResponse::error(400, QStringLiteral("Send {\"mode\": \"Auto\"} or {\"mode\": \"Manual\"}"));
    Playout& playout = m_station.playout();
    // The window's Auto button: a toggle, pressed only when the mode differs
    // (the start-up countdown counts as Auto: pressing it stays Manual).
    const bool isAuto = playout.AutoMode || playout.autoStartPending;
    if (isAuto != toAuto) {
        playout.btnAuto_Click();
        playout.refreshModeCaptions();
    }
    return HttpResponse::json(200, m_view.modeState());
}

HttpResponse RemoteControl::next()
{
    Playout& playout = m_station.playout();
    if (!playout.AutoMode)
        return HttpResponse::error(409, QStringLiteral("Next acts in Auto mode only"));
    // btnNext_Click() reports false when it starts nothing, and that becomes a 409.
    if (!playout.btnNext_Click())
        return HttpResponse::error(409, QStringLiteral("Nothing to start: the Cue List is empty or a start is under way"));
    return HttpResponse::json(200, m_view.now());
}

HttpResponse RemoteControl::fadeOrCut(bool fade)
{
    Playout& playout = m_station.playout();
    const QString name = fade ? QStringLiteral("Fade") : QStringLiteral("Cut");
    if (playout.AutoMode)
        return HttpResponse::error(409, name + QStringLiteral(" acts in Manual mode only"));
    if (playout.adPlaying)
        return HttpResponse::error(409, name + QStringLiteral(" does not act while an ad plays"));
    // The request is refused only when neither of these two players is playing.
    if (!playout.playing[1] && !playout.playing[2])
        return HttpResponse::error(409, QStringLiteral("Nothing on air"));
    fade ? playout.btnFade_Click() : playout.btnCut_Click();
    return HttpResponse::json(200, m_view.now());
}

HttpResponse RemoteControl::cueEntry(const QJsonObject& body)
{
    SongLibrary& library = m_station.library();
    int entry = 0;
    const QJsonValue number = body.value(QStringLiteral("entry"));
    const QJsonValue path = body.value(QStringLiteral("path"));
    // An entry number wins when both fields are given. Both 3.5 and 0 get a 404, as does anything
    // above the Main List's count.
    if (number.isDouble()) {
        const double n = number.toDouble();
        if (n != std::floor(n) || n < 1 || n > library.count())
            return HttpResponse::error(404, QStringLiteral("No entry %1 in the Main List (1..%2)").arg(n).arg(library.count()));
        entry = int(n);
    } else if (path.isString() && !path.toString().isEmpty()) {
        const SearchResult r = library.EntrySearch(path.toString(), Field::Path, library.count());
        if (!r.found)
            return HttpResponse::error(404, QStringLiteral("No entry of the Main List has the file ") + path.toString());
        entry = r.index;
    } else {
        return HttpResponse::error(400, QStringLiteral("Send {\"entry\": N} (the entry number) or {\"path\": \"/file\"}"));
    }
    Playout& playout = m_station.playout();
    // Mode is checked only after the entry is found, so an unknown entry gets a 404 even in Auto
    // mode.
    if (playout.AutoMode)
        return HttpResponse::error(409, QStringLiteral("Cue acts in Manual mode only"));
    ItemList& cue = library.cueList();
    const int before = cue.count();
    // Success is judged afterwards: if neither the line count nor the top line's serial changed,
    // nothing was cued and a 422 is returned.
    const quint64 topSerial = cue.item(0).serial;
    playout.btnCue_Click({entry});
    if (cue.count() == before && cue.item(0).serial == topSerial)
        return HttpResponse::error(422, QStringLiteral("Not cued: %1 cannot be read (see the warning log)")
                                            .arg(library.Entries(Field::Path, entry)));
    // A successful cue answers 201 with the Cue List as it now stands.
    return HttpResponse::json(201, m_view.cue());
}

HttpResponse RemoteControl::removeCueLine(const QString& id)
{
    bool ok = false;
    // The id must parse as a whole number above zero: "12" is accepted, while "0" and "x" get a
    // 400.
    const quint64 serial = id.toULongLong(&ok);
    if (!ok || serial == 0)
        return HttpResponse::error(400, QStringLiteral("A Cue List line is named by its id, a number (see /api/cue)"));
    ItemList& cue = m_station.library().cueList();
    int row = -1;
    // The whole list is scanned, so if several lines held this serial the last one would be taken.
    for (int r = 0; r < cue.count(); ++r)
        if (cue.item(r).serial == serial)
            row = r;
    if (row < 0)
        return HttpResponse::error(404, QStringLiteral("No Cue List line has the id ") + id);
    if (m_station.programming().StaysInCue(cue.cueInfo(1, row)))
        return HttpResponse::error(409, QStringLiteral("Ads and scheduled inserts stay in the Cue List"));
    m_station.playout().removeCueLines({row});
    return HttpResponse::json(200, m_view.cue());
}

HttpResponse RemoteControl::page() const
{
    // The page is read once per process. If the resource is missing, every request for it gets a
    // 500.
    static const QByteArray html = [] {
        QFile f(QStringLiteral(":/remote/page.html"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    if (html.isEmpty())
        return HttpResponse::error(500, QStringLiteral("The page is missing from this build"));
    HttpResponse r;
    r.contentType = "text/html; charset=utf-8";
    r.body = html;
    // This allows inline scripts and styles, and same-origin requests by default.
    r.headers.emplaceBack("Content-Security-Policy", "default-src 'self'; script-src 'unsafe-inline'; style-src 'unsafe-inline'");
    return r;
}

HttpResponse RemoteControl::stats(int seconds) const
{
    const Playout::TickStats& tick = m_station.playout().tickStats();
    // The last `seconds` whole seconds and the one under way.
    const qint64 current = m_beatClock.isValid() ? m_beatClock.elapsed() / 1000 : 0;
    const qint64 size = qint64(m_lateBySecond.size());
    qint64 recent = 0;
    // The window runs from current - seconds to m_lateSecond, but never starts before the oldest
    // slot still in the ring. For example, with current and m_lateSecond both at 100 and seconds
    // at 10, slots 90..100 are read. If beats stopped earlier, fewer slots are read, possibly
    // none, and recent stays 0.
    for (qint64 s = std::max<qint64>(current - seconds, m_lateSecond - size + 1); s <= m_lateSecond; ++s)
        if (s >= 0)
            recent = std::max(recent, m_lateBySecond[size_t(s % size)]);
    return HttpResponse::json(
        200, {{QStringLiteral("requests"), double(m_server.requestsAnswered())},
              {QStringLiteral("connections"), m_server.connectionCount()},
              {QStringLiteral("streams"), m_server.streamCount()},
              {QStringLiteral("webhooksPending"), m_webhooks ? m_webhooks->pending() : 0},
              {QStringLiteral("tick"), QJsonObject{{QStringLiteral("worstLateMs"), double(tick.worstLateMs)},
                                                   {QStringLiteral("worstBlockMs"), double(tick.worstBlockMs)}}},
              {QStringLiteral("loop"), QJsonObject{{QStringLiteral("worstLateMs"), double(m_worstLateMs)},
                                                   {QStringLiteral("recentWorstLateMs"), double(recent)},
                                                   {QStringLiteral("recentSeconds"), seconds}}}});
}

HttpResponse RemoteControl::eventStream()
{
    HttpResponse r;
    r.contentType = "text/event-stream; charset=utf-8";
    r.eventStream = true;
    // "retry: 3000" asks SSE clients to wait 3 s before reconnecting. The first "now" event gives
    // the current state at once, before any change is sent.
    r.body = "retry: 3000\n\nevent: now\ndata: " + Compact(m_view.now()) + "\n\n";
    return r;
}
