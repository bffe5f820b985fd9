#include "platform/espeakengine.h"

#include "core/fileerror.h"
#include "core/log.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QTimer>

int EspeakLanguageId(const QString& code)
{
    static const QHash<QString, int> ids = {
        {QStringLiteral("en"), 0x409},    {QStringLiteral("en-us"), 0x409}, {QStringLiteral("en-gb"), 0x809},
        {QStringLiteral("en-029"), 0x2409}, {QStringLiteral("de"), 0x407},  {QStringLiteral("nl"), 0x413},
        {QStringLiteral("fr"), 0x40C},    {QStringLiteral("fr-fr"), 0x40C}, {QStringLiteral("fr-be"), 0x80C},
        {QStringLiteral("fr-ch"), 0x100C}, {QStringLiteral("es"), 0xC0A},   {QStringLiteral("es-419"), 0x580A},
        {QStringLiteral("it"), 0x410},    {QStringLiteral("pt"), 0x816},    {QStringLiteral("pt-br"), 0x416},
        {QStringLiteral("sv"), 0x41D},    {QStringLiteral("da"), 0x406},    {QStringLiteral("no"), 0x414},
        {QStringLiteral("nb"), 0x414},    {QStringLiteral("fi"), 0x40B},    {QStringLiteral("pl"), 0x415},
        {QStringLiteral("cs"), 0x405},    {QStringLiteral("sk"), 0x41B},    {QStringLiteral("hu"), 0x40E},
        {QStringLiteral("el"), 0x408},    {QStringLiteral("tr"), 0x41F},    {QStringLiteral("ru"), 0x419},
        {QStringLiteral("uk"), 0x422},    {QStringLiteral("ro"), 0x418},    {QStringLiteral("bg"), 0x402},
        {QStringLiteral("hr"), 0x41A},    {QStringLiteral("sr"), 0x81A},    {QStringLiteral("sl"), 0x424},
        {QStringLiteral("et"), 0x425},    {QStringLiteral("lv"), 0x426},    {QStringLiteral("lt"), 0x427},
        {QStringLiteral("is"), 0x40F},    {QStringLiteral("ga"), 0x83C},    {QStringLiteral("cy"), 0x452},
        {QStringLiteral("ca"), 0x403},    {QStringLiteral("eu"), 0x42D},    {QStringLiteral("af"), 0x436},
        {QStringLiteral("ar"), 0x401},    {QStringLiteral("he"), 0x40D},    {QStringLiteral("hi"), 0x439},
        {QStringLiteral("id"), 0x421},    {QStringLiteral("ms"), 0x43E},    {QStringLiteral("vi"), 0x42A},
        {QStringLiteral("ja"), 0x411},    {QStringLiteral("ko"), 0x412},    {QStringLiteral("cmn"), 0x804},
        {QStringLiteral("yue"), 0xC04},   {QStringLiteral("sw"), 0x441},    {QStringLiteral("ta"), 0x449},
    };
    QString c = code.toLower();
    while (!c.isEmpty()) {
        if (const auto it = ids.constFind(c); it != ids.constEnd())
            return *it;
        const qsizetype dash = c.lastIndexOf(QLatin1Char('-'));
        if (dash < 0)
            break;
        c.truncate(dash);
    }
    return 0;
}

QList<VoiceMode> ParseEspeakVoices(const QByteArray& listing, bool mbrolaInstalled)
{
    QList<VoiceMode> voices;
    const QList<QByteArray> lines = listing.split('\n');
    for (const QByteArray& raw : lines) {
        const QList<QByteArray> cols = raw.simplified().split(' ');
        // Pty, Language, Age/Gender, VoiceName, File [, other languages]
        if (cols.size() < 5 || cols[0] == "Pty")
            continue;
        bool numeric = false;
        cols[0].toInt(&numeric);
        if (!numeric || (cols[4].startsWith("mb/") && !mbrolaInstalled))
            continue;
        const QString code = QString::fromUtf8(cols[1]);
        if (std::any_of(voices.cbegin(), voices.cend(), [&](const VoiceMode& v) { return v.name == code; }))
            continue;
        const QByteArray ag = cols[2];
        const int gender = ag.endsWith("/F") ? 1 : ag.endsWith("/M") ? 2 : 0;
        const int id = EspeakLanguageId(code);
        voices.append({code, gender, id, code});
        if (gender != 1)
            voices.append({code + QStringLiteral("+f2"), 1, id, code});
    }
    return voices;
}

namespace {

QString FindEspeak(const QString& program)
{
    if (program.isEmpty())
        return QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    return QFileInfo(program).absoluteFilePath();
}

bool IsProgram(const QString& program)
{
    const QFileInfo info(program);
    return !program.isEmpty() && info.isFile() && info.isExecutable();
}

// What runs the program: env, which reports a program that cannot be run
// once started (a broken interpreter line) through its exit code. A start
// that fails inside QProcess keeps a pipe open each time (Qt 6.4), and a
// station that tries every talk would run out of files. Empty where env is
// missing, or where it would take the program's name for a setting.
QString Launcher(const QString& program)
{
    if (program.contains(QLatin1Char('=')) || program.startsWith(QLatin1Char('-')))
        return QString();
    return QStandardPaths::findExecutable(QStringLiteral("env"));
}

void Start(QProcess& p, const QString& program, const QStringList& args)
{
    const QString launcher = Launcher(program);
    if (launcher.isEmpty())
        p.start(program, args);
    else
        p.start(launcher, QStringList{program} + args);
}

// The voice list of each program, asked once.
std::shared_ptr<const QList<VoiceMode>> VoicesOf(const QString& program)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const QList<VoiceMode>>> cache;
    const QMutexLocker lock(&mutex);
    if (const auto it = cache.constFind(program); it != cache.constEnd())
        return *it;
    QByteArray listing;
    if (IsProgram(program)) {
        QProcess p;
        p.setStandardInputFile(QProcess::nullDevice()); // it never waits for input
        Start(p, program, {QStringLiteral("--voices")});
        if (p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit) {
            listing = p.readAllStandardOutput();
        } else {
            p.kill();
            p.waitForFinished(1000);
        }
    }
    const bool mbrola = !QStandardPaths::findExecutable(QStringLiteral("mbrola")).isEmpty();
    auto voices = std::make_shared<const QList<VoiceMode>>(ParseEspeakVoices(listing, mbrola));
    cache.insert(program, voices);
    return voices;
}

} // namespace

EspeakEngine::EspeakEngine(const QString& program)
    : m_program(FindEspeak(program))
    , m_voices(VoicesOf(m_program))
{
    // espeak-ng's own default voice is "en" (British English).
    for (int m = 1; m <= modeCount() && m_mode == 0; ++m)
        if (mode(m).name == QLatin1String("en-gb"))
            m_mode = m;
    if (m_mode == 0 && modeCount() > 0)
        m_mode = 1;
}

EspeakEngine::~EspeakEngine()
{
    reset();
}

bool EspeakEngine::outputBusy() const
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        return true;
    // Looking through every process's open files is slow, so only a killed
    // rendering's file is watched, and only until it is closed.
    if (!m_heldFile.isEmpty() && !FileHeldOpen(m_heldFile, true))
        m_heldFile.clear();
    return !m_heldFile.isEmpty();
}

QList<qint64> EspeakEngine::processIds() const
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        return {m_process->processId()};
    return {};
}

void EspeakEngine::reset()
{
    if (!m_process)
        return;
    m_quiet = true;
    m_process->disconnect();
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
        m_heldFile = m_renderFile;
    }
    if (m_process->state() == QProcess::NotRunning)
        m_process.reset();
    // else: it stays busy, and the station decides to restart
}

void EspeakEngine::speak(const QString& text)
{
    if (outputBusy())
        reset();
    if (outputBusy())
        throw StationError(FileError::FileAlreadyOpen, QStringLiteral("The previous rendering still runs"));
    m_quiet = false;
    m_renderFile = m_file;
    // Nothing to start: the end comes at once (never from inside speak()),
    // so the talk goes on without this segment rather than waiting for a
    // watchdog.
    auto failed = [this](int number, const QString& why) {
        m_process.reset();
        QTimer::singleShot(0, &m_context, [this] {
            if (!m_quiet && onEndOfAudio)
                onEndOfAudio();
        });
        throw StationError(number, QStringLiteral("Cannot start espeak-ng: ") + why);
    };
    if (!IsProgram(m_program))
        failed(m_program.isEmpty() ? FileError::FileNotFound : FileError::PathFileAccess,
               m_program.isEmpty() ? QStringLiteral("not found") : m_program + QStringLiteral(" is no program"));

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setStandardOutputFile(QProcess::nullDevice());
    QProcess* p = m_process.get();
    QObject::connect(p, &QProcess::finished, p, [this] {
        if (!m_quiet && onEndOfAudio)
            onEndOfAudio();
    });
    // The text goes through standard input: any length, and never read as
    // an option.
    const QString voice = mode(m_mode).name;
    QStringList args;
    if (!voice.isEmpty())
        args << QStringLiteral("-v") << voice;
    args << QStringLiteral("-s") << QString::number(m_speed) << QStringLiteral("-p") << QString::number(m_pitch)
         << QStringLiteral("-w") << m_file << QStringLiteral("-b") << QStringLiteral("1") << QStringLiteral("--stdin");
    Start(*p, m_program, args);
    if (!p->waitForStarted(200) && p->state() == QProcess::NotRunning)
        failed(FileError::PathFileAccess, p->errorString());
    p->write(text.toUtf8());
    p->closeWriteChannel();
}
