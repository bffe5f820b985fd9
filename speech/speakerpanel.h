#pragma once

#include <QString>
#include <QStringList>

class Language;
class Prompter;
class Speech;

// What the speaker panel shows; the window copies it into its controls.
struct SpeakerPanelState
{
    bool visible = false;
    bool enabled = false;
    QStringList lines;  // lbxSpk: «NN: first name»
    int selected = -1;  // line of PanelSpeaker
    QStringList voices; // cboSpkr: an empty line, then every voice
    QString voice;      // the current voice name
    QString gender;     // tbxGender
    QString language;   // tbxNameLang
    QString firstName;  // tbxName1st
    QString lastName;   // tbxNameLast
    int speed = 0, lowestSpeed = 0, highestSpeed = 0;
    int pitch = 0, lowestPitch = 0, highestPitch = 0;
    int gain = 0;
};

// The speaker panel's commands on the speakers: choosing a speaker, its
// voice, names, speed, pitch and gain; adding, deleting (always the last
// speaker) and testing; closing saves the speakers file.
class SpeakerPanel
{
public:
    SpeakerPanel(Speech& speech, const Language& language, Prompter* prompter);

    const SpeakerPanelState& state() const { return m_state; }

    // "S&peakers...": the panel opens on the selected (or first) speaker.
    void show();
    void SpeakerPanelShow();
    void lbxSpk_Click(int line);
    // Voice `m` (1..) of the voice box; 0, the empty line, changes nothing,
    // nor does a voice another speaker has (the operator is told).
    void cboSpkr_Click(int m);
    void tbxName1st_Change(const QString& text);
    void tbxNameLast_Change(const QString& text);
    void vsbSpeed_Change(int value);
    void vsbPitch_Change(int value);
    void vsbGain_Change(int value);
    void cmdAdd_Click();
    void cmdDel_Click();
    // `idle`: Manual mode and no PlayFile at work.
    void cmdTest_Click(bool idle);
    void cmdOptClose_Click();

private:
    bool speakerHasVoice(int k) const;
    // Tells the operator which speakers the speakers file could not keep.
    void reportUnsaved(const QStringList& lines);

    Speech& m_speech;
    const Language& m_language;
    Prompter* m_prompter;
    SpeakerPanelState m_state;
};
