#pragma once

#include "speech/speechengine.h"

#include <QDateTime>
#include <QStringList>

class Clock;

// What every simulated speaker shares: how long a rendering takes on the
// station's clock, whether the engine hangs (never ends, stays busy even
// after a reset), and what was spoken ("voice: text", in order).
struct SimulatedSpeechControl
{
    int renderMs = 0;
    bool hang = false;
    QStringList spoken;
};

// A speech engine on the station's clock: speak() writes a short tone as a
// 22050 Hz WAV (about 60 ms a character at the default speed) and the end of
// the audio is reported by poll() once the rendering time has passed. For the
// simulator and the tests.
class SimulatedSpeechEngine final : public SpeechEngine
{
public:
    SimulatedSpeechEngine(const Clock& clock, SimulatedSpeechControl& control);

    int modeCount() const override;
    VoiceMode mode(int m) const override;
    void selectMode(int m) override;
    int currentMode() const override { return m_mode; }

    int speed() const override { return m_speed; }
    void setSpeed(int speed) override;
    int lowestSpeed() const override { return 80; }
    int highestSpeed() const override { return 450; }
    int pitch() const override { return m_pitch; }
    void setPitch(int pitch) override;
    int lowestPitch() const override { return 0; }
    int highestPitch() const override { return 99; }

    void setFileName(const QString& file) override { m_file = file; }
    void speak(const QString& text) override;
    bool outputBusy() const override { return m_busy; }
    void reset() override;
    void poll() override;

    // The voice list every simulated instance offers.
    static QList<VoiceMode> voices();

private:
    const Clock& m_clock;
    SimulatedSpeechControl& m_control;
    int m_mode = 1;
    int m_speed = 175;
    int m_pitch = 50;
    QString m_file;
    bool m_busy = false;
    QDateTime m_endsAt;
};
