// Talk items: a section of the talk file is picked (rotating through its
// alternatives), its {section} references are filled in, and the result is
// queued as a talk line in the Cue List.

#include "speech/speech.h"

#include "core/constants.h"
#include "core/inifile.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/textcompare.h"
#include "library/songlibrary.h"
#include "programming/programming.h"
#include "speech/talktext.h"

#include <algorithm>
#include <vector>

namespace {

// {section} expansions of one pick. A section that leads back to itself is
// found at once; this bounds a template that only grows (each section naming
// the next twice).
constexpr int MaxSectionExpansions = 1000;
// Characters of one picked talk (some minutes of speech at most).
constexpr qsizetype MaxPickedLength = 100000;

QStringList Alternatives(const QString& file, const QString& section)
{
    QStringList values;
    for (const IniPair& p : IniSection(file, section))
        values << p.value;
    return values;
}

} // namespace

QString TextBetween(const QString& text, QChar open, QChar close, QString& before, QString& after)
{
    const qsizetype p1 = text.indexOf(open, 0, Qt::CaseInsensitive);
    const qsizetype p2 = text.indexOf(close, 0, Qt::CaseInsensitive);
    if (p1 < 0 || p2 <= p1) {
        before.clear();
        after.clear();
        return QString();
    }
    before = text.left(p1);
    after = text.mid(p2 + 1);
    return text.mid(p1 + 1, p2 - p1 - 1);
}

QString Speech::talkFile() const
{
    return m_paths.file(QStringLiteral("talk.mrw"));
}

void Speech::CueTalk(const QString& section)
{
    if (SpeakerCount < 1)
        return;
    QString text;
    try {
        text = TalkPick(section);
    } catch (const TalkError& e) {
        // A template that never ends is dropped, not spoken.
        m_log.LogWarning(QStringLiteral("Talk not spoken: ") + QString::fromStdString(e.what()));
        return;
    }
    ListItem item;
    // The line names its section ("talk thatwas"), so the operator sees
    // which talk comes; it starts with the talk word as every talk line does.
    item.text = section.startsWith(m_constants.Talk, Qt::CaseInsensitive)
                    ? section
                    : m_constants.Talk + QLatin1Char(' ') + section;
    item.cueInfo = {m_constants.Talk, text, QString::number(m_programming.FormatLine())};
    m_library.cueList().insert(0, std::move(item));
}

int Speech::pickPosition(const QString& section, int count)
{
    const QString file = talkFile();
    bool numeric = false;
    int position = m_programming.rotations().read(file, QStringLiteral("LastItem"), section).trimmed().toInt(&numeric);
    if (numeric) {
        ++position;
        if (position > count - 1 || position < 0)
            position = 0;
    } else {
        position = std::min(count - 1, int(m_programming.randomUnit() * count));
    }
    m_programming.rotations().write(file, QStringLiteral("LastItem"), section, QString::number(position), m_log);
    return position;
}

QString Speech::TalkPick(const QString& section)
{
    const QString file = talkFile();
    if (SpeakerCount < 1 || !PathExists(file))
        return QString();
    auto pick = [&](const QString& name) -> std::optional<QString> {
        const QStringList alternatives = Alternatives(file, name);
        if (alternatives.isEmpty())
            return std::nullopt;
        if (alternatives.size() == 1)
            return alternatives.first();
        return alternatives.at(pickPosition(name, int(alternatives.size())));
    };
    QString result = pick(section).value_or(QString());
    // The picked texts still being read, innermost last: each section's name
    // and where its text ends. Everything before a reference has been
    // expanded, so the texts that end before it are done; the ones left are
    // the chain of sections the reference was found in.
    struct Open
    {
        QString name;
        qsizetype end;
    };
    std::vector<Open> open{{section, result.size()}};
    for (int expansions = 0; !result.isEmpty(); ++expansions) {
        QString before, after;
        const QString name = TextBetween(result, QLatin1Char('{'), QLatin1Char('}'), before, after);
        if (name.isEmpty())
            break;
        const qsizetype at = before.size();
        const qsizetype referenceEnd = result.size() - after.size();
        while (!open.empty() && open.back().end <= at)
            open.pop_back();
        QStringList chain;
        for (const Open& o : open)
            chain << o.name;
        const auto loop =
            std::find_if(open.cbegin(), open.cend(), [&](const Open& o) { return SameText(o.name, name); });
        if (loop != open.cend())
            throw TalkError(QStringLiteral("the talk section [") + TalkExcerpt(name, 60)
                            + QStringLiteral("] names itself (") + TalkExcerpt(chain.join(QStringLiteral(" > ")), 200)
                            + QStringLiteral(" > ") + TalkExcerpt(name, 60) + QLatin1Char(')'));
        if (expansions == MaxSectionExpansions || result.size() > MaxPickedLength)
            throw TalkError(QStringLiteral("the talk section [") + TalkExcerpt(section, 60)
                            + QStringLiteral("] grows without end (%1 sections, %2 characters)")
                                  .arg(expansions)
                                  .arg(result.size()));
        const auto picked = pick(name);
        const QString inserted = picked ? QLatin1Char(' ') + *picked + QLatin1Char(' ') : QStringLiteral(" ");
        result = before + inserted + after;
        // The texts around the reference now end that much later (one that
        // ended inside it, at the end of what replaced it).
        const qsizetype insertedEnd = at + inserted.size();
        for (Open& o : open)
            o.end = std::max(o.end + inserted.size() - (referenceEnd - at), insertedEnd);
        if (picked)
            open.push_back({name, insertedEnd});
    }
    return result;
}
