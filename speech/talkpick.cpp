// Talk items: a section of the talk file is picked (rotating through its
// alternatives), its {section} references are filled in, and the result is
// queued as a talk line in the Cue List.

#include "speech/speech.h"

#include "core/constants.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "library/songlibrary.h"
#include "programming/programming.h"

namespace {

// Nested {section} expansions of one pick; a section that leads back to
// itself stops here with its last references left as they are.
constexpr int MaxSectionExpansions = 100;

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
    ListItem item;
    item.text = m_constants.Talk;
    item.cueInfo = {m_constants.Talk, TalkPick(section), QString::number(m_programming.FormatLine())};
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
    for (int expansions = 0; !result.isEmpty() && expansions < MaxSectionExpansions; ++expansions) {
        QString before, after;
        const QString name = TextBetween(result, QLatin1Char('{'), QLatin1Char('}'), before, after);
        if (name.isEmpty())
            break;
        if (const auto picked = pick(name))
            result = before + QLatin1Char(' ') + *picked + QLatin1Char(' ') + after;
        else
            result = before + QLatin1Char(' ') + after;
    }
    return result;
}
