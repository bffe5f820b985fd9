/*
 * Drives the speaker panel from Speech's tables. Each command edits Speech (PanelSpeaker, the Spk*
 * lists, the engines in Spkr), then either rebuilds m_state through SpeakerPanelShow or patches
 * the one field it changed. Speakers are numbered 1..SpeakerCount, and list line k-1 shows speaker
 * k. Delete and close save through SpkrSaveIni. The speakers it could not keep are reported
 * through the prompter; when the prompter is null, messages are skipped and deletion is refused.
 */
#include "speech/speakerpanel.h"

#include "core/fileerror.h"
#include "core/prompter.h"
#include "shell/language.h"
#include "speech/speech.h"

#include <QLocale>

SpeakerPanel::SpeakerPanel(Speech& speech, const Language& language, Prompter* prompter)
    : m_speech(speech)
    , m_language(language)
    , m_prompter(prompter)
{
}

bool SpeakerPanel::speakerHasVoice(int k) const
{
    // Also false for a k outside Spkr.
    return !m_speech.speakerVoice(k).isEmpty();
}

void SpeakerPanel::show()
{
    // Set first, because SpeakerPanelShow copies visible into the rebuilt state.
    m_state.visible = true;
    SpeakerPanelShow();
}

void SpeakerPanel::SpeakerPanelShow()
{
    Speech& s = m_speech;
    // An out-of-range selection falls back to speaker 1. With no speakers it is 0, which makes
    // selected -1.
    if (s.SpeakerCount >= 1 && (s.PanelSpeaker < 1 || s.PanelSpeaker > s.SpeakerCount))
        s.PanelSpeaker = 1;
    if (s.SpeakerCount < 1)
        s.PanelSpeaker = 0;
    const int k = s.PanelSpeaker;
    SpeakerPanelState st;
    st.visible = m_state.visible;
    st.enabled = s.SpeakerCount >= 1;
    st.lines = s.SpeakerList;
    st.selected = k - 1;
    // The leading empty line makes box index m equal voice number m. With PanelSpeaker 0, the
    // modes of engine 0 are listed.
    st.voices = QStringList{QString()};
    if (k >= 0 && k < int(s.Spkr.size()))
        for (int m = 1; m <= s.Spkr[size_t(k)]->modeCount(); ++m)
            st.voices << s.Spkr[size_t(k)]->mode(m).name;
    // A speaker without a voice shows empty boxes.
    if (k >= 1 && speakerHasVoice(k)) {
        const SpeechEngine& e = *s.Spkr[size_t(k)];
        const VoiceMode mode = e.mode(e.currentMode());
        st.voice = mode.name;
        st.gender = mode.gender == 1   ? m_language.LangText(QStringLiteral("Female"))
                    : mode.gender == 2 ? m_language.LangText(QStringLiteral("Male"))
                                       : QString();
        if (!mode.languageCode.isEmpty()) {
            // A code with a dash, such as "en-gb", adds the territory in parentheses. "de" shows
            // the language only.
            const QLocale locale(mode.languageCode);
            st.language = QLocale::languageToString(locale.language());
            if (mode.languageCode.contains(QLatin1Char('-')))
                st.language += QStringLiteral(" (") + QLocale::territoryToString(locale.territory()) + QLatin1Char(')');
        }
        st.firstName = s.SpkFirstName.value(k);
        st.lastName = s.SpkLastName.value(k);
        st.speed = e.speed();
        st.lowestSpeed = e.lowestSpeed();
        st.highestSpeed = e.highestSpeed();
        st.pitch = e.pitch();
        st.lowestPitch = e.lowestPitch();
        st.highestPitch = e.highestPitch();
        st.gain = s.SpkGain.value(k);
    }
    m_state = st;
}

void SpeakerPanel::lbxSpk_Click(int line)
{
    // Out-of-range lines leave the selection and state as they are.
    if (line < 0 || line >= m_speech.SpeakerCount)
        return;
    m_speech.PanelSpeaker = line + 1;
    SpeakerPanelShow();
}

void SpeakerPanel::cboSpkr_Click(int m)
{
    Speech& s = m_speech;
    const int k = s.PanelSpeaker;
    if (k < 1 || k > s.SpeakerCount || m < 1) {
        // Rebuilding the state also restores the voice box to the current voice.
        SpeakerPanelShow(); // typed text is undone
        return;
    }
    SpeechEngine& e = *s.Spkr[size_t(k)];
    if (m != e.currentMode()) {
        // One section per voice in the speakers file: a voice another
        // speaker has chosen would take that speaker's place there.
        const QString voice = e.mode(m).name;
        // Compares against the section names case-insensitively, skipping the speaker itself.
        for (int j = 1; j <= s.SpeakerCount; ++j) {
            if (j == k || s.SpkModeName.value(j).compare(voice, Qt::CaseInsensitive) != 0)
                continue;
            if (m_prompter)
                m_prompter->MsgBox(m_language.LangText(QStringLiteral("This voice already belongs to")) + QLatin1Char(' ')
                                   + s.SpeakerList.value(j - 1) + QLatin1Char('.'));
            SpeakerPanelShow();
            return;
        }
        try {
            // A failed switch returns before any table changes.
            e.selectMode(m);
        } catch (const StationError&) {
            SpeakerPanelShow();
            return;
        }
        // Once SpkrLoadEngines has run, SpkSettings holds only index 0, so speed and pitch stay as
        // the engine has them.
        s.SpeakerApplySettings(k);
        s.SpkLanguageId[k] = e.mode(e.currentMode()).languageId;
        s.SpkLanguage[k] = s.languageName(s.SpkLanguageId[k]);
        // This name becomes the section SpkrSaveIni writes for the speaker.
        s.SpkModeName[k] = e.currentModeName();
    }
    SpeakerPanelShow();
}

void SpeakerPanel::tbxName1st_Change(const QString& text)
{
    Speech& s = m_speech;
    const int k = s.PanelSpeaker;
    if (k < 1 || k > s.SpeakerCount || !speakerHasVoice(k))
        return;
    s.SpkFirstName[k] = text;
    // The first name is part of the list line, so that line is rebuilt too.
    if (k - 1 < s.SpeakerList.size())
        s.SpeakerList[k - 1] = s.speakerLine(k);
    SpeakerPanelShow();
}

void SpeakerPanel::tbxNameLast_Change(const QString& text)
{
    const int k = m_speech.PanelSpeaker;
    if (k < 1 || k > m_speech.SpeakerCount)
        return;
    m_speech.SpkLastName[k] = text;
    // Only the one field is patched, without a full rebuild.
    m_state.lastName = text;
}

void SpeakerPanel::vsbSpeed_Change(int value)
{
    const int k = m_speech.PanelSpeaker;
    if (k < 1 || k > m_speech.SpeakerCount)
        return;
    m_speech.Spkr[size_t(k)]->setSpeed(value);
    // Reads the speed back, so the state shows what the engine kept.
    m_state.speed = m_speech.Spkr[size_t(k)]->speed();
}

void SpeakerPanel::vsbPitch_Change(int value)
{
    const int k = m_speech.PanelSpeaker;
    if (k < 1 || k > m_speech.SpeakerCount)
        return;
    m_speech.Spkr[size_t(k)]->setPitch(value);
    m_state.pitch = m_speech.Spkr[size_t(k)]->pitch();
}

void SpeakerPanel::vsbGain_Change(int value)
{
    const int k = m_speech.PanelSpeaker;
    if (k < 1 || k > m_speech.SpeakerCount)
        return;
    // A value of 20 is stored as 15, and -3 as 0.
    m_speech.SpkGain[k] = std::clamp(value, 0, 15);
    m_state.gain = m_speech.SpkGain[k];
}

void SpeakerPanel::cmdAdd_Click()
{
    Speech& s = m_speech;
    if (s.SpeakerCount >= 1 && !speakerHasVoice(s.SpeakerCount))
        return; // give the last speaker a voice first
    // The new speaker gets a fresh engine, empty names and gain 0. Speaker 3's line is "03: ".
    s.resizeSpeakers(s.SpeakerCount + 1);
    s.SpeakerList << s.speakerLine(s.SpeakerCount);
    s.PanelSpeaker = s.SpeakerCount;
    SpeakerPanelShow();
}

void SpeakerPanel::cmdDel_Click()
{
    Speech& s = m_speech;
    const int k = s.SpeakerCount;
    if (k < 1)
        return;
    // Selects the last speaker, so the panel shows who is asked about.
    s.PanelSpeaker = k;
    SpeakerPanelShow();
    const QString question = m_language.LangText(QStringLiteral("Do you want to delete")) + QLatin1Char(' ')
                             + s.SpeakerList.value(k - 1) + QLatin1Char(' ')
                             + m_language.LangText(QStringLiteral("from the speakers?"));
    // Without a prompter, nothing is deleted.
    if (!m_prompter || !m_prompter->YesNo(question, m_language.LangText(QStringLiteral("Delete Speaker"))))
        return;
    // From one speaker this gives 0, which SpeakerPanelShow keeps once the count is 0.
    s.PanelSpeaker = k - 1;
    if (k - 1 < s.SpeakerList.size())
        s.SpeakerList.removeAt(k - 1);
    s.resizeSpeakers(k - 1);
    SpeakerPanelShow();
    // Saving at once drops the deleted speaker's section from the file.
    reportUnsaved(s.SpkrSaveIni());
}

void SpeakerPanel::cmdTest_Click(bool idle)
{
    m_speech.cmdTest_Click(m_speech.PanelSpeaker, idle);
}

void SpeakerPanel::cmdOptClose_Click()
{
    // SpkrSaveIni returns an empty list, so nothing is reported, before the engines are loaded or
    // while a reload is pending.
    reportUnsaved(m_speech.SpkrSaveIni());
    m_state.visible = false;
}

void SpeakerPanel::reportUnsaved(const QStringList& lines)
{
    if (lines.isEmpty() || !m_prompter)
        return;
    m_prompter->MsgBox(m_language.LangText(QStringLiteral("Not saved, as their voice belongs to another speaker:"))
                       + QLatin1Char(' ') + lines.join(QStringLiteral(", ")));
}
