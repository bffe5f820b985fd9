#pragma once

class Log;
struct Constants;
class QString;

// The line input of the first sound card, through ALSA's simple mixer: muted
// while Auto mode is forced when MuteOnForce is on. Muting switches off the
// input's playback switch (the line input heard on the output).
struct MixerControl
{
    void* mixer = nullptr;   // snd_mixer_t
    void* element = nullptr; // snd_mixer_elem_t
};

// Finds the line input's playback switch on card 0. False when there is no
// card, no line input or no such switch.
bool MixerGetControl(MixerControl& control);
// 1 mutes, 0 unmutes. True on success.
bool MixerSetControl(MixerControl& control, int value);
void MixerRelease(MixerControl& control);

// Mutes or unmutes the line input; warnings "Couldn't read mixer status" and
// "Couldn't set mute control".
void LineInMuteSet(bool on, Log& log);

// The menu switch "Mute On Force Auto": toggles MuteOnForce and records it.
void mnuMute_Click(Constants& constants, const QString& settingsFile, Log& log);
