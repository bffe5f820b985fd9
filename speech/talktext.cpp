#include "speech/talktext.h"

namespace {

// Unicode's private-use area: no text the station reads means anything by it.
constexpr char16_t Markup[] = {u'<', u'>', u'[', u']', u'*'};
constexpr char16_t StandIn[] = {u'\uE000', u'\uE001', u'\uE002', u'\uE003', u'\uE004'};
constexpr int MarkupCount = int(sizeof(Markup) / sizeof(Markup[0]));

} // namespace

QString InertText(QString text)
{
    for (QChar& c : text)
        for (int i = 0; i < MarkupCount; ++i)
            if (c.unicode() == Markup[i])
                c = QChar(StandIn[i]);
    return text;
}

QString SpokenText(QString text)
{
    for (QChar& c : text)
        for (int i = 0; i < MarkupCount; ++i)
            if (c.unicode() == StandIn[i])
                c = QChar(Markup[i]);
    return text;
}

QString TalkExcerpt(const QString& text, qsizetype length)
{
    QString out = text.left(std::max<qsizetype>(length, 0));
    // With length 60 and a surrogate pair at 59–60, the cut keeps a lone high surrogate; dropping
    // it leaves 59 characters.
    if (out.size() < text.size() && !out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1); // never half a character
    for (QChar& c : out)
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    // Added after the blanking, so only a real cut gets "...".
    if (text.size() > out.size())
        out += QStringLiteral("...");
    return out;
}
