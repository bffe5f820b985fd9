// Speakers: one engine instance per section of "speakers.mrw" (named by the
// voice), with its names, speed, pitch and gain.

#include "speech/speech.h"

#include "core/fileerror.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"

#include <stdexcept>

QString Speech::speakersFile() const
{
    return m_paths.file(QStringLiteral("speakers.mrw"));
}

void Speech::resizeSpeakers(int count)
{
    if (!m_factory)
        throw std::logic_error("no speech engine");
    count = std::max(count, 0);
    const int size = count + 1;
    while (int(Spkr.size()) > size)
        Spkr.pop_back();
    while (int(Spkr.size()) < size) {
        const int k = int(Spkr.size());
        Spkr.push_back(m_factory());
        Spkr.back()->onEndOfAudio = [this, k] { EndOfAudio(k); };
    }
    auto fit = [size](auto& list, auto fill) {
        while (list.size() > size)
            list.removeLast();
        while (list.size() < size)
            list.append(fill);
    };
    fit(SpkModeName, QString());
    fit(SpkFirstName, QString());
    fit(SpkLastName, QString());
    fit(SpkLanguage, QString());
    fit(SpkGain, 0);
    fit(SpkLanguageId, 0);
    SpeakerCount = count;
}

void Speech::SpkrLoadIni()
{
    const QString file = speakersFile();
    const QStringList sections = PathExists(file) ? IniSectionNames(file) : QStringList();
    SpkSettings = QList<Settings>(sections.size() + 1);
    // New instances and empty tables for the speakers of the file.
    Spkr.clear();
    for (QStringList* list : {&SpkModeName, &SpkFirstName, &SpkLastName, &SpkLanguage})
        list->clear();
    SpkGain.clear();
    SpkLanguageId.clear();
    resizeSpeakers(int(sections.size()));
    for (int k = 1; k <= SpeakerCount; ++k)
        SpkModeName[k] = sections[k - 1];
}

QString Speech::languageName(int languageId) const
{
    return IniRead(m_paths.file(QStringLiteral("LangCode.mrw")), QStringLiteral("English"),
                   QString::number(languageId, 16).toUpper());
}

int Speech::speakerGender(int k) const
{
    if (k < 0 || k >= int(Spkr.size()))
        return 0;
    const SpeechEngine& e = *Spkr[size_t(k)];
    return e.mode(e.currentMode()).gender;
}

QString Speech::speakerVoice(int k) const
{
    return k >= 0 && k < int(Spkr.size()) ? Spkr[size_t(k)]->currentModeName() : QString();
}

QString Speech::speakerLine(int k) const
{
    return QStringLiteral("%1: ").arg(k, 2, 10, QLatin1Char('0')) + SpkFirstName.value(k);
}

void Speech::SpkrLoadEngines()
{
    const QString file = speakersFile();
    SpeakerList.clear();
    for (int k = 1; k <= SpeakerCount; ++k) {
        const QString section = SpkModeName[k];
        auto number = [&](const char* key) -> std::optional<int> {
            bool ok = false;
            const int v = IniRead(file, section, QLatin1String(key)).trimmed().toInt(&ok);
            return ok ? std::optional<int>(v) : std::nullopt;
        };
        // A missing Speed or Pitch leaves the engine's own (a pitch of 0 is
        // the deepest espeak-ng voice, not "none").
        if (k < SpkSettings.size())
            SpkSettings[k] = {number("Speed"), number("Pitch")};
        SpkGain[k] = number("Gain").value_or(10);
        SpkFirstName[k] = IniRead(file, section, QStringLiteral("FirstName"));
        SpkLastName[k] = IniRead(file, section, QStringLiteral("LastName"));
        SpeakerList << speakerLine(k);

        SpeechEngine& engine = *Spkr[size_t(k)];
        int found = 0;
        for (int m = 1; m <= engine.modeCount() && !found; ++m)
            if (engine.mode(m).name.compare(section, Qt::CaseInsensitive) == 0)
                found = m;
        if (!found) {
            // The engine's default voice and no language, but its own speed
            // and pitch (saved again with its section).
            SpeakerApplySettings(k);
            continue;
        }
        try {
            engine.selectMode(found);
        } catch (const StationError& e) {
            m_log.LogWarning(QString::number(e.number()) + QStringLiteral(", ") + e.description()
                             + QStringLiteral(" Failed to select: ") + section + QStringLiteral(" in SpkrLoadEngines"));
        }
        SpeakerApplySettings(k);
        SpkLanguageId[k] = engine.mode(engine.currentMode()).languageId;
        SpkLanguage[k] = languageName(SpkLanguageId[k]);
    }
    SpkSettings = QList<Settings>(1);
    PanelSpeaker = 0;
    enginesLoaded = true;
    if (m_hooks.speakersChanged)
        m_hooks.speakersChanged();
}

void Speech::SpeakerApplySettings(int k)
{
    if (k < 0 || k >= int(Spkr.size()))
        return;
    SpeechEngine& e = *Spkr[size_t(k)];
    // Without settings (a voice chosen in the panel) speed and pitch stay.
    const Settings s = k < SpkSettings.size() ? SpkSettings[k] : Settings{};
    if (s.speed && *s.speed >= e.lowestSpeed() && *s.speed <= e.highestSpeed())
        e.setSpeed(*s.speed);
    if (s.pitch && *s.pitch >= e.lowestPitch() && *s.pitch <= e.highestPitch())
        e.setPitch(*s.pitch);
}

QStringList Speech::SpkrSaveIni()
{
    // Before the engines hold the speakers' voices, or while a newly loaded
    // speakers file waits to be read, the file stays as it is.
    if (!enginesLoaded || m_reloadPending)
        return {};
    // Each speaker's section: the one it was read from (a voice the engine
    // no longer offers keeps its name and values), or the voice chosen in
    // the panel; a new speaker never given one has the engine's default.
    QStringList names;
    QList<bool> chosen;
    for (int k = 1; k <= SpeakerCount; ++k) {
        chosen << !SpkModeName.value(k).isEmpty();
        names << (chosen.last() ? SpkModeName.value(k) : Spkr[size_t(k)]->currentModeName());
    }
    // Chosen sections first, then default voices nobody has; never a
    // second section of one name.
    QList<int> owner(SpeakerCount + 1, 0);
    QStringList claimed;
    for (bool pass : {true, false})
        for (int k = 1; k <= SpeakerCount; ++k) {
            const QString& name = names[k - 1];
            if (chosen[k - 1] != pass || name.isEmpty() || claimed.contains(name, Qt::CaseInsensitive))
                continue;
            claimed << name;
            owner[k] = k;
        }
    QList<IniSectionData> sections;
    QStringList left;
    for (int k = 1; k <= SpeakerCount; ++k) {
        const SpeechEngine& e = *Spkr[size_t(k)];
        const QString& name = names[k - 1];
        if (!owner[k]) {
            if (name.isEmpty())
                continue; // no voice at all
            left << speakerLine(k);
            m_log.LogWarning(QStringLiteral("Speaker ") + speakerLine(k) + QStringLiteral(" not saved: its voice ")
                             + name + QStringLiteral(" is another speaker's; choose a voice of its own"));
            continue;
        }
        sections << IniSectionData{name,
                                   {{QStringLiteral("Speed"), QString::number(e.speed())},
                                    {QStringLiteral("Pitch"), QString::number(e.pitch())},
                                    {QStringLiteral("Gain"), QString::number(SpkGain[k])},
                                    {QStringLiteral("FirstName"), SpkFirstName[k]},
                                    {QStringLiteral("LastName"), SpkLastName[k]}}};
    }
    IniWriteSections(speakersFile(), sections, m_log);
    return left;
}

void Speech::reloadSpeakers()
{
    m_reloadPending = true;
    applyPendingReload();
}

void Speech::applyPendingReload()
{
    // Not while a segment or the speaker test renders (the engines are
    // busy), nor between the segments of a talk.
    if (!m_reloadPending || SpeakGenerating)
        return;
    for (const auto& e : Spkr)
        if (e->outputBusy())
            return;
    m_reloadPending = false;
    const bool engines = enginesLoaded;
    SpkrLoadIni();
    if (engines)
        SpkrLoadEngines();
}
