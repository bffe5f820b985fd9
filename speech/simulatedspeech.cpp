/*
 * Imitates a speech engine on the station clock. speak records the line, writes a tone WAV into
 * m_file and marks the engine busy. poll, called repeatedly, clears busy and fires onEndOfAudio
 * once renderMs has passed. The shared control can make it hang, which keeps it busy through reset
 * and poll.
 */
#include "speech/simulatedspeech.h"

#include "core/clock.h"
#include "core/fileerror.h"
#include "media/tonewav.h"

#include <QFile>

#include <algorithm>

const QList<VoiceMode>& SimulatedSpeechEngine::voices() const
{
    // Static, so every instance shares one voice list.
    static const QList<VoiceMode> list{{QStringLiteral("en-us"), 2, 0x409, QStringLiteral("en-us")},
            {QStringLiteral("en-us+f2"), 1, 0x409, QStringLiteral("en-us")},
            {QStringLiteral("en-gb"), 2, 0x809, QStringLiteral("en-gb")},
            {QStringLiteral("de"), 2, 0x407, QStringLiteral("de")},
            {QStringLiteral("de+f2"), 1, 0x407, QStringLiteral("de")},
            {QStringLiteral("nl"), 2, 0x413, QStringLiteral("nl")},
            {QStringLiteral("nl+f2"), 1, 0x413, QStringLiteral("nl")},
            {QStringLiteral("fr-fr"), 2, 0x40C, QStringLiteral("fr-fr")}};
    return list;
}

SimulatedSpeechEngine::SimulatedSpeechEngine(const Clock& clock, SimulatedSpeechControl& control)
    : m_clock(clock)
    , m_control(control)
{
    // Voice numbers start at 1, so this is the first voice of the list.
    m_mode = 1;
}

void SimulatedSpeechEngine::speak(const QString& text)
{
    m_control.spoken << mode(m_mode).name + QStringLiteral(": ") + text;
    // Drops the oldest line each time, keeping at most 1000.
    if (m_control.spoken.size() > 1000)
        m_control.spoken.removeFirst();
    // About 60 ms a character at the default speed, a long talk cut at
    // MaxSimulatedTalkSeconds (a megabyte of text would be 17 hours).
    const double seconds = std::clamp(double(text.size()) * 0.06 * 175.0 / std::max(m_speed, 1), 0.3,
                                      MaxSimulatedTalkSeconds);
    QFile f(m_file);
    if (!f.open(QIODevice::WriteOnly))
        throw StationError::fromFile(f);
    f.write(ToneWav(seconds, 150 + 3.0 * m_pitch, 6000, 22050));
    f.close();
    m_busy = true;
    // The end is set by renderMs alone, not by the length of the audio written.
    m_endsAt = m_clock.monotonicMs() + m_control.renderMs;
}

void SimulatedSpeechEngine::reset()
{
    if (!m_control.hang)
        m_busy = false;
}

void SimulatedSpeechEngine::poll()
{
    if (!m_busy || m_control.hang || m_clock.monotonicMs() < m_endsAt)
        return;
    // Cleared before the callback, so the handler sees the engine idle and may speak again.
    m_busy = false;
    if (onEndOfAudio)
        onEndOfAudio();
}
