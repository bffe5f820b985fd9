#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// One voice of the speech engine: its name (what the speakers file stores),
// its gender (1 female, 2 male, 0 none), its language as a Windows-style
// language id (0x409 English), which "LangCode.mrw" turns into a name, and
// the language's code ("en-us").
struct VoiceMode
{
    QString name;
    int gender = 0;
    int languageId = 0;
    QString languageCode;
};

// One speaker's engine instance: a voice, a speed and a pitch, rendering a
// text into a WAV file. When the rendering is done the instance calls
// onEndOfAudio, on the station's thread and never from inside speak().
// Failing operations throw StationError.
class SpeechEngine
{
public:
    virtual ~SpeechEngine() = default;

    // Voices are numbered 1..modeCount(); mode() outside that is empty.
    virtual int modeCount() const = 0;
    virtual VoiceMode mode(int m) const = 0;
    virtual void selectMode(int m) = 0;
    // 0 when the instance has no usable voice.
    virtual int currentMode() const = 0;

    virtual int speed() const = 0;
    virtual void setSpeed(int speed) = 0;
    virtual int lowestSpeed() const = 0;
    virtual int highestSpeed() const = 0;
    virtual int pitch() const = 0;
    virtual void setPitch(int pitch) = 0;
    virtual int lowestPitch() const = 0;
    virtual int highestPitch() const = 0;

    // The WAV file the next speak() writes (speed and pitch stay).
    virtual void setFileName(const QString& file) = 0;
    virtual void speak(const QString& text) = 0;
    // True while the instance still holds its output open.
    virtual bool outputBusy() const = 0;
    // The processes the instance runs that may hold its output open (none
    // for an engine inside the station's own process).
    virtual QList<qint64> processIds() const { return {}; }
    // Stops the output and closes the file.
    virtual void reset() = 0;
    // Engines that keep their own time (simulated ones) report finished
    // renderings from here; the playout calls it on every tick.
    virtual void poll() {}

    std::function<void()> onEndOfAudio;

    // The name of the current voice, empty without one.
    QString currentModeName() const { return mode(currentMode()).name; }
};

// What the engines here share: a list of voices, and speed and pitch within
// espeak-ng's limits (speed 80..450 words a minute, pitch 0..99).
class VoiceListEngine : public SpeechEngine
{
public:
    int modeCount() const override { return int(voices().size()); }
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

protected:
    virtual const QList<VoiceMode>& voices() const = 0;

    int m_mode = 0;
    int m_speed = 175;
    int m_pitch = 50;
    QString m_file;
};

using SpeechEngineFactory = std::function<std::unique_ptr<SpeechEngine>()>;
