#pragma once

#include "speech/speechengine.h"

#include <QDateTime>
#include <QStringList>

class Clock;

// What every simulated speaker shares: how long a rendering takes on the
// station's clock, whether the engine hangs (never ends, stays busy even
// after a reset), and what was spoken ("voice: text", in order; the most
// recent 1000, so that a simulated week does not pile them up).
struct SimulatedSpeechControl
{
    int renderMs = 0;
    bool hang = false;
    QStringList spoken;
};

// The longest rendering of a simulated speaker: ten minutes.
constexpr double MaxSimulatedTalkSeconds = 600;

// A speech engine on the station's clock: speak() writes a short tone as a
// 22050 Hz WAV (about 60 ms a character at the default speed, at most
// MaxSimulatedTalkSeconds) and the end of the audio is reported by poll()
// once the rendering time has passed. For the simulator and the tests.
class SimulatedSpeechEngine final : public VoiceListEngine
{
public:
    SimulatedSpeechEngine(const Clock& clock, SimulatedSpeechControl& control);

    void speak(const QString& text) override;
    bool outputBusy() const override { return m_busy; }
    void reset() override;
    void poll() override;

protected:
    const QList<VoiceMode>& voices() const override;

private:
    const Clock& m_clock;
    SimulatedSpeechControl& m_control;
    bool m_busy = false;
    qint64 m_endsAt = 0; // on the clock's monotonic count
};
