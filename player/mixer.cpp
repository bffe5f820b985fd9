#include "player/mixer.h"

#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace {

// The names the line input goes by in ALSA's simple mixer, most usual
// first. "Line Out" and "Line Boost" are other controls and never match.
const char* const LineInputNames[] = {"Line", "Line In", "Line-In", "Line Input"};

} // namespace

bool MixerGetControl(MixerControl& control)
{
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0)
        return false;
    if (snd_mixer_attach(mixer, "hw:0") < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0
        || snd_mixer_load(mixer) < 0) {
        snd_mixer_close(mixer);
        return false;
    }
    // The line input as heard on the card's output: its playback switch is
    // the input's mute ("on" while it is heard). Its capture switch only
    // chooses what is recorded and is left alone.
    for (const char* wanted : LineInputNames) {
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
            const char* name = snd_mixer_selem_get_name(e);
            if (name && std::strcmp(name, wanted) == 0 && snd_mixer_selem_get_index(e) == 0
                && snd_mixer_selem_has_playback_switch(e)) {
                control.mixer = mixer;
                control.element = e;
                return true;
            }
        }
    }
    snd_mixer_close(mixer);
    return false;
}

bool MixerSetControl(MixerControl& control, int value)
{
    if (!control.element)
        return false;
    return snd_mixer_selem_set_playback_switch_all(static_cast<snd_mixer_elem_t*>(control.element),
                                                   value ? 0 : 1)
           == 0;
}

void MixerRelease(MixerControl& control)
{
    if (control.mixer)
        snd_mixer_close(static_cast<snd_mixer_t*>(control.mixer));
    control = MixerControl();
}

void LineInMuteSet(bool on, Log& log)
{
    MixerControl control;
    if (!MixerGetControl(control)) {
        log.LogWarning(QStringLiteral("Couldn't read mixer status"));
        return;
    }
    if (!MixerSetControl(control, on ? 1 : 0))
        log.LogWarning(QStringLiteral("Couldn't set mute control"));
    MixerRelease(control);
}

void mnuMute_Click(Constants& constants, const QString& settingsFile, Log& log)
{
    constants.MuteOnForce = !constants.MuteOnForce;
    IniWrite(settingsFile, QStringLiteral("Constants"), QStringLiteral("MuteOnForce"),
             constants.MuteOnForce ? std::optional<QString>(QStringLiteral("1")) : std::nullopt, log);
}
