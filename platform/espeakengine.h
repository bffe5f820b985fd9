#pragma once

#include "speech/speechengine.h"

#include <QByteArray>
#include <QList>
#include <QProcess>

#include <memory>

// The Windows-style language id of an espeak-ng language code ("en-gb" is
// 0x809): the code itself, else its shorter forms ("en-gb-scotland" →
// "en-gb" → "en"); 0 when unknown.
int EspeakLanguageId(const QString& code);

// The voices of `espeak-ng --voices` output: each language voice (gender from
// its M/F column) followed by its female "+f2" variant. Columns are split on
// whitespace, since long voice names run over the column edges. Voices that
// need mbrola are left out unless it is installed.
QList<VoiceMode> ParseEspeakVoices(const QByteArray& listing, bool mbrolaInstalled);

// One speaker on espeak-ng: speak() runs
//   espeak-ng -v VOICE -s SPEED -p PITCH -w FILE -b 1 --stdin
// as a child process (an argument list, never a shell) and writes the text,
// UTF-8, to its standard input: a text of any length, never taken for an
// option. The process ending is the end of the audio; while it runs the
// output is busy; reset ends it. A program that cannot be started leaves no
// process and no open file behind, however often it is tried. When a
// rendering had to be killed and some other process (one it started) still
// holds its WAV file open, even deleted, the output stays busy until that
// file is free: the station then knows a reset did not help.
class EspeakEngine final : public VoiceListEngine
{
public:
    // `program` empty: espeak-ng from PATH. The voice list is asked once per
    // program and shared by every instance.
    explicit EspeakEngine(const QString& program = QString());
    ~EspeakEngine() override;

    void speak(const QString& text) override;
    bool outputBusy() const override;
    QList<qint64> processIds() const override;
    void reset() override;

protected:
    const QList<VoiceMode>& voices() const override { return *m_voices; }

private:
    QString m_program;
    std::shared_ptr<const QList<VoiceMode>> m_voices;
    std::unique_ptr<QProcess> m_process;
    QString m_renderFile; // the file the running process writes
    mutable QString m_heldFile; // a killed rendering's file, watched until it is closed
    bool m_quiet = false; // a reset or the end of the instance: no end-of-audio
    QObject m_context;    // ends the queued notifications with the instance
};
