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
        auto number = [&](const char* key, int fallback) {
            bool ok = false;
            const int v = IniRead(file, section, QLatin1String(key)).trimmed().toInt(&ok);
            return ok ? v : fallback;
        };
        if (k < SpkSettings.size())
            SpkSettings[k] = {number("Speed", 0), number("Pitch", 0)};
        SpkGain[k] = number("Gain", 10);
        SpkFirstName[k] = IniRead(file, section, QStringLiteral("FirstName"));
        SpkLastName[k] = IniRead(file, section, QStringLiteral("LastName"));
        SpeakerList << speakerLine(k);

        SpeechEngine& engine = *Spkr[size_t(k)];
        int found = 0;
        for (int m = 1; m <= engine.modeCount() && !found; ++m)
            if (engine.mode(m).name.compare(section, Qt::CaseInsensitive) == 0)
                found = m;
        if (!found)
            continue; // the engine's default voice, no language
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
    const Settings s = k < SpkSettings.size() ? SpkSettings[k] : Settings{};
    e.setSpeed(s.speed < e.lowestSpeed() || s.speed > e.highestSpeed() ? e.speed() : s.speed);
    e.setPitch(s.pitch < e.lowestPitch() || s.pitch > e.highestPitch() ? e.pitch() : s.pitch);
}

void Speech::SpkrSaveIni()
{
    if (!enginesLoaded)
        return;
    QList<IniSectionData> sections;
    for (int k = 1; k <= SpeakerCount; ++k) {
        const SpeechEngine& e = *Spkr[size_t(k)];
        // A speaker whose engine offers no voice at all (espeak-ng missing)
        // keeps the section it was read from, so the file survives a start
        // without the engine.
        QString name = e.currentModeName();
        if (name.isEmpty() && e.modeCount() == 0)
            name = SpkModeName[k];
        if (name.isEmpty())
            continue;
        IniSectionData s{name,
                         {{QStringLiteral("Speed"), QString::number(e.speed())},
                          {QStringLiteral("Pitch"), QString::number(e.pitch())},
                          {QStringLiteral("Gain"), QString::number(SpkGain[k])},
                          {QStringLiteral("FirstName"), SpkFirstName[k]},
                          {QStringLiteral("LastName"), SpkLastName[k]}}};
        // Two speakers with one voice make one section; the later one's values win.
        auto same = std::find_if(sections.begin(), sections.end(), [&](const IniSectionData& d) {
            return d.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same != sections.end())
            same->pairs = s.pairs;
        else
            sections << s;
    }
    IniWriteSections(speakersFile(), sections, m_log);
}
