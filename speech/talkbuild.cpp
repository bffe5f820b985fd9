// Talk building: the expanded text is cut at its speaker markers "[s:...]",
// each part goes to the speaker it asks for (by number, name, language and
// gender), and the rendering of the segments begins.

#include "speech/speech.h"

#include "core/clock.h"
#include "core/constants.h"
#include "core/log.h"
#include "core/paths.h"
#include "speech/talktext.h"

#include <QDir>
#include <QFile>

#include <QSet>

#include <algorithm>
#include <cmath>

int Speech::chooseSpeaker(QString s)
{
    bool numeric = false;
    const double number = s.trimmed().toDouble(&numeric);
    // A speaker by number; SpeakGen keeps it within the speakers there are.
    if (numeric && std::isfinite(number))
        return int(std::clamp(number, -1e9, 1e9));
    for (int k = 1; k <= SpeakerCount; ++k)
        if (SpkFirstName.value(k).contains(s, Qt::CaseInsensitive))
            return k;
    for (int k = 1; k <= SpeakerCount; ++k)
        if (SpkLastName.value(k).contains(s, Qt::CaseInsensitive))
            return k;

    int gender = LastTalkGender;
    if (const qsizetype g = s.indexOf(QLatin1String("g:"), 0, Qt::CaseInsensitive); g >= 0) {
        if (s.contains(QLatin1String("g:f"), Qt::CaseInsensitive))
            gender = 1;
        else if (s.contains(QLatin1String("g:m"), Qt::CaseInsensitive))
            gender = 2;
        s = s.left(g).trimmed();
        LastTalkGender = gender;
    }
    // The language, with a second language in brackets ("English (Dutch)");
    // a language no speaker has is replaced through LanguageReplacements,
    // until a replacement comes round again.
    QString second = FailMark;
    QSet<QString> used;
    for (;;) {
        second = FailMark;
        const qsizetype open = s.indexOf(QLatin1Char('('));
        const qsizetype close = open >= 0 ? s.indexOf(QLatin1Char(')'), open) : -1;
        if (close > open && open >= 0) {
            second = s.mid(open + 1, close - open - 1).trimmed();
            s = s.left(open).trimmed();
        }
        bool spoken = false;
        for (int k = 1; k <= SpeakerCount && !spoken; ++k)
            spoken = SpkLanguage.value(k).contains(s, Qt::CaseInsensitive);
        if (spoken)
            break;
        const IniPair* replacement = nullptr;
        for (const IniPair& p : m_constants.LanguageReplacements)
            if (s.contains(p.key, Qt::CaseInsensitive)) {
                replacement = &p;
                break;
            }
        if (!replacement || used.contains(replacement->key.toLower()))
            break;
        used.insert(replacement->key.toLower());
        s = replacement->value;
    }
    int best = 0;
    int bestScore = 0;
    for (int k = 1; k <= SpeakerCount; ++k) {
        const QString language = SpkLanguage.value(k);
        int score = 0;
        if (language.contains(s, Qt::CaseInsensitive))
            score = language.contains(second, Qt::CaseInsensitive) ? 6 : 4;
        if (speakerGender(k) == gender)
            ++score;
        if (score > bestScore) {
            best = k;
            bestScore = score;
        }
    }
    return bestScore > 0 ? best : LastTalkSpeaker;
}

bool Speech::TalkBuild(const QString& talk)
{
    if (SpeakerCount < 1)
        return true;
    QString text = talk;
    try {
        expandTalk(text);
    } catch (const TalkError& e) {
        // A template the station cannot read is dropped, not spoken.
        m_log.LogWarning(QStringLiteral("Talk not spoken: ") + QString::fromStdString(e.what())
                         + QStringLiteral(" in: ") + TalkExcerpt(talk));
        return false;
    }

    // Song text in the expanded talk is still held inert: the split sees
    // only the template's own markers.
    const QStringList parts = text.split(QLatin1String("[s"), Qt::KeepEmptyParts, Qt::CaseInsensitive);
    SegText = QStringList{QString()};
    SegSpeaker = QList<int>{0};
    LastTalkSpeaker = 0;
    QString unmatched; // the speaker asked for by text that has no speaker
    for (const QString& raw : parts) {
        QString part = raw.trimmed();
        int k = 0;
        QString request;
        const qsizetype close = part.indexOf(QLatin1Char(']'));
        if (part.startsWith(QLatin1Char(':')) && close >= 1) {
            request = SpokenText(part.mid(1, close - 1));
            part = part.mid(close + 1).trimmed();
            if (!request.isEmpty())
                k = chooseSpeaker(request);
        }
        part = SpokenText(part);
        if (part.isEmpty())
            continue;
        if (k == LastTalkSpeaker) {
            SegText.last() += QLatin1Char(' ') + part;
        } else {
            SegText << part;
            SegSpeaker << k;
        }
        if (SegText.size() == 1)
            unmatched = request; // text for segment 0, which is never spoken
        LastTalkSpeaker = k;
    }
    const auto noSpeaker = [&] { return QStringLiteral("no speaker matches \"") + TalkExcerpt(unmatched, 60)
                                        + QLatin1Char('"'); };
    if (segmentCount() == 0) {
        m_log.LogWarning(QStringLiteral("Talk not spoken: ")
                         + (SegText.first().trimmed().isEmpty() ? QStringLiteral("nothing to say") : noSpeaker())
                         + QStringLiteral(" in: ") + TalkExcerpt(talk));
        return false;
    }
    if (!SegText.first().trimmed().isEmpty())
        m_log.LogWarning(QStringLiteral("Part of a talk not spoken: ") + noSpeaker() + QStringLiteral(": ")
                         + TalkExcerpt(SegText.first().trimmed()));
    const int n = segmentCount();
    if (SpeakGenerating)
        return true;

    // A merge of a talk dropped earlier stops before it touches the files
    // of this one.
    dropMerge();
    TalkFile = QStringList{QString()};
    TalkTime = QList<double>(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
        TalkFile << m_paths.file(QStringLiteral("mrwj%1.wav").arg(i));
        QFile::remove(TalkFile.last());
    }
    const QDir folder(m_paths.folder());
    for (const QString& f : folder.entryList({QStringLiteral("mrwj*.wav")}, QDir::Files))
        QFile::remove(folder.filePath(f));
    SpeakGNum = 1;
    SpeakGenStart = m_clock.now();
    SpeakNextSegment();
    return true;
}
