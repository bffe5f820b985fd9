#include "media/id3.h"

#include "media/bytesource.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>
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

// Values of a text frame by its encoding byte: 0 ISO-8859-1, 1 UTF-16 with
// a byte-order mark, 2 UTF-16 big-endian, 3 UTF-8 (other values are taken
// as ISO-8859-1, as older readers did). A version 2.4 frame may hold
// several values, each ended by a NUL (two in UTF-16), each UTF-16 value
// with its own byte-order mark; they come back joined by blanks. A UTF-16
// value without a mark keeps the byte order of the one before.
QString Decode(int encoding, QByteArrayView data)
{
    const bool wide = encoding == 1 || encoding == 2;
    bool bigEndian = encoding == 2;
    QStringList values;
    for (qsizetype from = 0; from < data.size();) {
        qsizetype end = data.size();
        if (wide) {
            for (qsizetype i = from; i + 1 < data.size(); i += 2)
                if (data[i] == 0 && data[i + 1] == 0) {
                    end = i;
                    break;
                }
        } else if (const qsizetype nul = data.indexOf('\0', from); nul >= 0) {
            end = nul;
        }
        QByteArrayView value = data.sliced(from, end - from);
        from = end + (wide ? 2 : 1);
        QString text;
        if (wide) {
            if (encoding == 1 && (value.startsWith("\xFE\xFF") || value.startsWith("\xFF\xFE"))) {
                bigEndian = quint8(value[0]) == 0xFE;
                value = value.sliced(2);
            }
            text = QStringDecoder(bigEndian ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE).decode(value);
        } else {
            text = encoding == 3 ? QString::fromUtf8(value) : QString::fromLatin1(value);
        }
        if (!text.isEmpty())
            values << text;
    }
    return values.join(QLatin1Char(' '));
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

// Unsynchronisation: FF 00 stands for FF.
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

// A frame as it stands in the tag.
struct Frame
{
    QByteArrayView id;
    QByteArrayView raw;  // behind the frame header
    int major = 0;
    int flags2 = 0;      // the format flags (2.3, 2.4)
    bool tagUnsync = false;
};

// The content of a frame, its format additions taken off; none when it
// cannot be read. Version 2.4: unsynchronised frames (0x02, or the whole
// tag), a group byte (0x40) and a data length indicator (0x01) are read;
// compressed (0x08) or encrypted (0x04) frames are not. Version 2.3:
// compressed, encrypted or grouped frames are not read.
std::optional<QByteArray> Content(const Frame& f)
{
    if (f.major < 4)
        return f.flags2 == 0 ? std::optional<QByteArray>(f.raw.toByteArray()) : std::nullopt;
    if (f.flags2 & (0x08 | 0x04))
        return std::nullopt;
    const QByteArray data = (f.flags2 & 0x02) || f.tagUnsync ? Resynchronise(f.raw) : f.raw.toByteArray();
    qsizetype at = f.flags2 & 0x40 ? 1 : 0;
    qsizetype length = data.size() - at;
    if (f.flags2 & 0x01) {
        if (data.size() < at + 4)
            return std::nullopt;
        length = std::min<qsizetype>(Synchsafe(data, at), data.size() - at - 4);
        at += 4;
    }
    if (length < 0)
        return std::nullopt;
    return data.mid(at, length);
}

// The frames of a tag body, in order.
QList<Frame> Frames(QByteArrayView body, int major, bool tagUnsync)
{
    QList<Frame> frames;
    const qsizetype idLength = major == 2 ? 3 : 4;
    const qsizetype headerLength = major == 2 ? 6 : 10;
    qsizetype pos = 0;
    while (pos + headerLength <= body.size()) {
        const QByteArrayView frameId = body.sliced(pos, idLength);
        for (char c : frameId)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return frames; // padding, or the end of usable frames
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
            return frames;
        frames.append(Frame{frameId, body.sliced(start, size), major, major > 2 ? quint8(body[pos + 9]) : 0,
                            tagUnsync});
        pos = start + qsizetype(size);
    }
    return frames;
}

// The cleaned text of a text frame.
QString FrameText(const Frame& frame)
{
    const auto data = Content(frame);
    if (!data || data->size() < 2)
        return QString();
    return Clean(Decode(quint8(data->at(0)), QByteArrayView(*data).sliced(1)));
}

// The comment of a comment frame: its text behind the language and the
// short description; `description` gets that description.
std::optional<QString> CommentText(const Frame& frame, QString* description = nullptr)
{
    const auto data = Content(frame);
    if (!data || data->size() < 2)
        return std::nullopt;
    const int encoding = quint8(data->at(0));
    const QByteArrayView text = QByteArrayView(*data).sliced(1);
    // Language (3 bytes) and a short description end at the first NUL.
    const qsizetype after = text.size() > 3 ? AfterTerminator(text, 3, encoding) : -1;
    if (after < 0)
        return std::nullopt;
    if (description) {
        const qsizetype terminator = encoding == 1 || encoding == 2 ? 2 : 1;
        *description = Decode(encoding, text.sliced(3, after - 3 - terminator));
    }
    return Clean(Decode(encoding, text.sliced(after)));
}

// The comment of a tag among its comment frames, as tag libraries choose
// it: the first without a description, else the first that is not an
// iTunes data block ("iTunNORM", "iTunSMPB", "iTunPGAP" ... hold numbers
// for the player, not words for a listener).
QString Comment(const QList<Frame>& frames, QByteArrayView id)
{
    std::optional<QString> chosen;
    for (const Frame& frame : frames) {
        if (frame.id != id)
            continue;
        QString description;
        const auto text = CommentText(frame, &description);
        if (!text)
            continue;
        if (description.isEmpty())
            return *text;
        if (!chosen && !description.startsWith(QLatin1String("iTun")))
            chosen = text;
    }
    return chosen.value_or(QString());
}

QString FirstText(const QList<Frame>& frames, QByteArrayView id)
{
    for (const Frame& frame : frames)
        if (frame.id == id)
            return FrameText(frame);
    return QString();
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
    const QList<Frame> frames = Frames(body, major, false);
    if (id == "COMM" || id == "COM")
        return Comment(frames, id);
    return FirstText(frames, id);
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
    // Unsynchronisation: of the whole tag up to 2.3, frame by frame in 2.4.
    if (major <= 3 && (flags & 0x80))
        body = Resynchronise(body);
    qsizetype skip = 0;
    if (major >= 3 && (flags & 0x40) && body.size() >= 4) // extended header
        skip = major == 3 ? qsizetype(Be32(body, 0)) + 4 : qsizetype(Synchsafe(body, 0));
    if (skip < 0 || skip > body.size())
        return t;
    const QList<Frame> frames = Frames(QByteArrayView(body).sliced(skip), major, major == 4 && (flags & 0x80));

    const bool v2 = major == 2;
    t.Title = FirstText(frames, v2 ? "TT2" : "TIT2");
    t.Artist = FirstText(frames, v2 ? "TP1" : "TPE1");
    t.Album = FirstText(frames, v2 ? "TAL" : "TALB");
    t.Year = FirstText(frames, v2 ? "TYE" : (major == 3 ? "TYER" : "TDRC"));
    t.Genre = FirstText(frames, v2 ? "TCO" : "TCON");
    t.Comment = Comment(frames, v2 ? "COM" : "COMM");
    t.Track = FirstText(frames, v2 ? "TRK" : "TRCK");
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
