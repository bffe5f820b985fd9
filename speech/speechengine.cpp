/*
 * Implements the voice-list engine's shared checks: voice numbers are 1-based indexes into
 * voices(), selecting an invalid one throws error 5, and speed and pitch are clamped into range.
 */
#include "speech/speechengine.h"

#include "core/fileerror.h"

#include <algorithm>

VoiceMode VoiceListEngine::mode(int m) const
{
    return m >= 1 && m <= modeCount() ? voices().at(m - 1) : VoiceMode{};
}

void VoiceListEngine::selectMode(int m)
{
    if (m < 1 || m > modeCount())
        throw StationError(5, QStringLiteral("Invalid procedure call or argument (voice %1 of %2)")
                                  .arg(m)
                                  .arg(modeCount()));
    m_mode = m;
}

void VoiceListEngine::setSpeed(int speed)
{
    m_speed = std::clamp(speed, lowestSpeed(), highestSpeed());
}

void VoiceListEngine::setPitch(int pitch)
{
    m_pitch = std::clamp(pitch, lowestPitch(), highestPitch());
}
