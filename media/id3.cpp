#include "media/id3.h"

#include "media/bytesource.h"

#include <QStringDecoder>

#include <optional>

namespace {

// Latin-1 text cut at its first NUL and trimmed (version 1 fields).
QString CutAtNul(QByteArrayView b)
{
    const qsizetype nul = b.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? b : b.first(nul)).trimmed();
}

QString Clean(QString text)
{
    text.replace(QChar(0), QLatin1Char(' '));
    text.replace(QLatin1Char('"'), QLatin1Char('\''));
    return text.trimmed();
}

// Text of a frame by its encoding byte: 0 ISO-8859-1, 1 UTF-16 with a
// byte-order mark, 2 UTF-16 big-endian, 3 UTF-8. Other values are taken as
// ISO-8859-1, as older readers did.
QString Decode(int encoding, QByteArrayView data)
{
    switch (encoding) {
    case 1: {
        if (data.startsWith("\xFE\xFF"))
            return QStringDecoder(QStringDecoder::Utf16BE).decode(data.sliced(2));
        if (data.startsWith("\xFF\xFE"))
            return QStringDecoder(QStringDecoder::Utf16LE).decode(data.sliced(2));
        return QStringDecoder(QStringDecoder::Utf16LE).decode(data);
    }
    case 2:
        return QStringDecoder(QStringDecoder::Utf16BE).decode(data);
    case 3:
        return QString::fromUtf8(data);
    default:
        return QString::fromLatin1(data);
    }
}

// The end of a NUL-terminated string in `data` from `from` on: one zero byte,
// or an aligned pair of them in the 16-bit encodings. The position after the
// terminator, or -1.
qsizetype AfterTerminator(QByteArrayView data, qsizetype from, int encoding)
{
    if (encoding == 1 || encoding == 2) {
        for (qsizetype i = from; i + 1 < data.size(); i += 2)
            if (data[i] == 0 && data[i + 1] == 0)
                return i + 2;
        return -1;
    }
    const qsizetype nul = data.indexOf('\0', from);
    return nul < 0 ? -1 : nul + 1;
}

quint32 Synchsafe(QByteArrayView b, qsizetype at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 7 | (quint8(b[at + i]) & 0x7F);
    return v;
}

struct Frame
{
    QByteArrayView data;
    int flags2 = 0;
};

// Walks the frame headers of a tag body to the frame `id`.
std::optional<Frame> FindFrame(QByteArrayView body, QByteArrayView id, int major)
{
    const qsizetype idLength = major == 2 ? 3 : 4;
    const qsizetype headerLength = major == 2 ? 6 : 10;
    qsizetype pos = 0;
    while (pos + headerLength <= body.size()) {
        const QByteArrayView frameId = body.sliced(pos, idLength);
        for (char c : frameId)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return std::nullopt; // padding, or the end of usable frames
        quint32 size = 0;
        if (major == 2) {
            size = quint32(quint8(body[pos + 3])) << 16 | quint32(quint8(body[pos + 4])) << 8
                   | quint8(body[pos + 5]);
        } else if (major == 3) {
            size = Be32(body, pos + 4);
        } else {
            // Some writers put plain sizes into 2.4 tags: bytes with the top bit
            // set cannot be synchsafe.
            const bool plain = (Be32(body, pos + 4) & 0x80808080u) != 0;
            size = plain ? Be32(body, pos + 4) : Synchsafe(body, pos + 4);
        }
        const qsizetype start = pos + headerLength;
        if (size > quint32(body.size() - start))
            return std::nullopt;
        if (frameId == id)
            return Frame{body.sliced(start, size), major > 2 ? quint8(body[pos + 9]) : 0};
        pos = start + qsizetype(size);
    }
    return std::nullopt;
}

// Tag-level unsynchronisation of 2.2 and 2.3 tags: FF 00 stands for FF.
QByteArray Resynchronise(QByteArrayView body)
{
    QByteArray out;
    out.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        out.append(body[i]);
        if (quint8(body[i]) == 0xFF && i + 1 < body.size() && body[i + 1] == 0)
            ++i;
    }
    return out;
}

} // namespace

const QStringList& Id3Genres()
{
    static const QStringList genres = QStringLiteral(
        "Blues|Classic Rock|Country|Dance|Disco|Funk|Grunge|Hip-Hop|Jazz|Metal|New Age|Oldies|"
        "Other|Pop|R&B|Rap|Reggae|Rock|Techno|Industrial|Alternative|Ska|Death Metal|Pranks|"
        "Soundtrack|Euro-Techno|Ambient|Trip-Hop|Vocal|Jazz+Funk|Fusion|Trance|Classical|"
        "Instrumental|Acid|House|Game|Sound Clip|Gospel|Noise|Alternative Rock|Bass|Soul|Punk|"
        "Space|Meditative|Instrumental Pop|Instrumental Rock|Ethnic|Gothic|Darkwave|"
        "Techno-Industrial|Electronic|Pop-Folk|Eurodance|Dream|Southern Rock|Comedy|Cult|"
        "Gangsta|Top 40|Christian Rap|Pop/Funk|Jungle|Native US|Cabaret|New Wave|Psychadelic|"
        "Rave|Showtunes|Trailer|Lo-Fi|Tribal|Acid Punk|Acid Jazz|Polka|Retro|Musical|"
        "Rock & Roll|Hard Rock|Folk|Folk-Rock|National Folk|Swing|Fast Fusion|Bebob|Latin|"
        "Revival|Celtic|Bluegrass|Avantgarde|Gothic Rock|Progressive Rock|Psychedelic Rock|"
        "Symphonic Rock|Slow Rock|Big Band|Chorus|Easy Listening|Acoustic|Humour|Speech|"
        "Chanson|Opera|Chamber Music|Sonata|Symphony|Booty Bass|Primus|Porn Groove|Satire|"
        "Slow Jam|Club|Tango|Samba|Folklore|Ballad|Power Ballad|Rhytmic Soul|Freestyle|Duet|"
        "Punk Rock|Drum Solo|Acapella|Euro-House|Dance Hall|Goa|Drum & Bass|Club-House|"
        "Hardcore|Terror|Indie|BritPop|Negerpunk|Polsk Punk|Beat|Christian Gangsta Rap|"
        "Heavy Metal|Black Metal|Crossover|Contemporary Christian|Christian Rock|Merengue|"
        "Salsa|Trash Metal|Anime|Jpop|Synthpop")
                                         .split(QLatin1Char('|'));
    return genres;
}

TagInfo Id3V1Parse(ByteSource& file)
{
    TagInfo t;
    if (file.size() < 128)
        return t;
    const QByteArray b = file.bytes(file.size() - 128, 128);
    if (b.size() != 128 || !b.startsWith("TAG"))
        return t;
    const QByteArrayView v(b);
    t.Title = CutAtNul(v.sliced(3, 30));
    t.Artist = CutAtNul(v.sliced(33, 30));
    t.Album = CutAtNul(v.sliced(63, 30));
    t.Year = CutAtNul(v.sliced(93, 4));
    t.Comment = CutAtNul(v.sliced(97, 30));
    if (b[125] == 0 && b[126] != 0)
        t.Track = QString::number(quint8(b[126]));
    const int genre = quint8(b[127]);
    if (genre < Id3Genres().size())
        t.Genre = Id3Genres()[genre];
    return t;
}

QString Id3FrameText(QByteArrayView body, QByteArrayView id, int major)
{
    const auto frame = FindFrame(body, id, major);
    if (!frame || frame->data.size() < 2 || frame->flags2 != 0)
        return QString();
    const int encoding = quint8(frame->data[0]);
    QByteArrayView text = frame->data.sliced(1);
    if (id == "COMM" || id == "COM") {
        // Language (3 bytes) and a short description end at the first NUL.
        const qsizetype after = text.size() > 3 ? AfterTerminator(text, 3, encoding) : -1;
        if (after < 0)
            return QString();
        text = text.sliced(after);
    }
    return Clean(Decode(encoding, text));
}

TagInfo Id3V2Parse(ByteSource& file)
{
    TagInfo t;
    const QByteArray header = file.bytes(0, 10);
    if (header.size() < 10 || !header.startsWith("ID3"))
        return t;
    const int major = quint8(header[3]);
    const int flags = quint8(header[5]);
    quint64 size = 0;
    for (int i = 6; i < 10; ++i)
        size = size * 128 + quint8(header[i]);
    if (size >= 128ull * 128 * 128 * 128 || qint64(size) > file.size())
        return t;
    if (major < 2 || major > 4)
        return t;
    QByteArray body = file.bytes(10, qint64(size));
    if (major <= 3 && (flags & 0x80))
        body = Resynchronise(body);
    qsizetype frames = 0;
    if (major >= 3 && (flags & 0x40) && body.size() >= 4) // extended header
        frames = major == 3 ? qsizetype(Be32(body, 0)) + 4 : qsizetype(Synchsafe(body, 0));
    if (frames < 0 || frames > body.size())
        return t;
    const QByteArrayView frameData = QByteArrayView(body).sliced(frames);

    const bool v2 = major == 2;
    t.Title = Id3FrameText(frameData, v2 ? "TT2" : "TIT2", major);
    t.Artist = Id3FrameText(frameData, v2 ? "TP1" : "TPE1", major);
    t.Album = Id3FrameText(frameData, v2 ? "TAL" : "TALB", major);
    t.Year = Id3FrameText(frameData, v2 ? "TYE" : (major == 3 ? "TYER" : "TDRC"), major);
    t.Genre = Id3FrameText(frameData, v2 ? "TCO" : "TCON", major);
    t.Comment = Id3FrameText(frameData, v2 ? "COM" : "COMM", major);
    t.Track = Id3FrameText(frameData, v2 ? "TRK" : "TRCK", major);
    return t;
}

TagInfo Id3V1Read(const QString& path)
{
    FileSource file(path);
    return file.ok() ? Id3V1Parse(file) : TagInfo();
}

TagInfo Id3V2Read(const QString& path)
{
    FileSource file(path);
    return file.ok() ? Id3V2Parse(file) : TagInfo();
}
