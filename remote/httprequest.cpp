// The request parser of the remote-control server: strict, bounded, and
// written so that no input can read past what was received.

#include "remote/httprequest.h"

#include <QStringDecoder>

namespace {

// Every byte of a header name is run through this test; a single byte outside these letters,
// digits and punctuation marks makes parseHead refuse the whole head with 400.
bool IsTokenChar(char c)
{
    // RFC 9110 tchar.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// Accepts tab, space and every byte from 0x21 up except DEL, so bytes 0x80 to 0xFF (such as UTF-8
// text) pass. The cast to unsigned char matters: where char is signed, those bytes would be
// negative and fail the u >= 0x21 test.
bool IsFieldValueChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || u == ' ' || (u >= 0x21 && u != 0x7F);
}

// Gives 0 to 15 for a hex digit of either case and -1 for anything else; PercentDecode treats -1
// as a malformed escape, e.g. "%G1".
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Strips only spaces and tabs at both ends, never CR or LF; " \tgzip " becomes "gzip", and an
// all-blank view gives an empty array.
QByteArray Trimmed(QByteArrayView v)
{
    qsizetype from = 0;
    qsizetype to = v.size();
    while (from < to && (v[from] == ' ' || v[from] == '\t'))
        ++from;
    while (to > from && (v[to - 1] == ' ' || v[to - 1] == '\t'))
        --to;
    return v.sliced(from, to - from).toByteArray();
}

} // namespace

// Escapes are turned into bytes first and the bytes decoded as UTF-8 only at the end, so "%C3%A9"
// yields one character. On any failure it returns false and leaves *out untouched.
bool PercentDecode(QByteArrayView in, bool plusIsSpace, QString* out)
{
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%') {
            // Both hex digits must exist: for "%4" at the end, i + 2 equals the size and the
            // string is refused instead of reading past it.
            if (i + 2 >= in.size())
                return false;
            const int hi = HexValue(in[i + 1]);
            const int lo = HexValue(in[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            // "%2F" gives 2 * 16 + 15 = 47, a slash. "%2B" gives a literal '+', because only an
            // unescaped '+' is turned into a space.
            bytes.append(char(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            bytes.append(' ');
        } else {
            bytes.append(c);
        }
    }
    // A NUL byte, e.g. from "%00", refuses the whole string.
    if (bytes.contains('\0'))
        return false;
    // Stateless carries nothing between calls, so a sequence cut off at the end, such as a lone
    // "%C3", counts as an error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return false;
    *out = std::move(text);
    return true;
}

// Returns the first match, ignoring case. Absent and empty values both give an empty array;
// hasHeader tells them apart.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

bool HttpRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Matches the decoded key exactly, case included, and returns the first of any duplicates.
QString HttpRequest::queryValue(const QString& name) const
{
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return QString();
}

// Once m_status is nonzero, parse returns Failed on every later call. Returning State lets callers
// write "return fail(...)".
HttpRequestParser::State HttpRequestParser::fail(int status, const QString& reason)
{
    m_status = status;
    m_reason = reason;
    m_haveHead = false;
    return State::Failed;
}

// Call it each time bytes arrive. NeedMore leaves the buffer as it is, except for leading blank
// lines, which are dropped. Done removes exactly one request, head and body, and leaves any bytes
// after it for the next call. m_haveHead keeps a parsed head across calls while the body is still
// arriving.
HttpRequestParser::State HttpRequestParser::parse(QByteArray& buffer)
{
    if (m_status != 0)
        return State::Failed; // a connection that failed reads nothing more
    if (!m_haveHead) {
        // Blank lines before a request are allowed (RFC 9112 2.2), a few,
        // counted however the bytes came.
        qsizetype skip = 0;
        // The count lives in m_blankLines, so a peer sending CR LF pairs one call at a time still
        // meets the same cap.
        while (skip + 1 < buffer.size() && m_blankLines < MaxBlankLines && buffer[skip] == '\r'
               && buffer[skip + 1] == '\n') {
            skip += 2;
            ++m_blankLines;
        }
        if (skip)
            buffer.remove(0, skip);
        // A lone CR may be the start of a blank line, so it waits for the next byte.
        if (buffer.size() == 1 && buffer[0] == '\r' && m_blankLines < MaxBlankLines)
            return State::NeedMore; // the start of another blank line, or of nothing
        // Only CR LF CR LF ends a head; lines ended by a bare LF are never taken as line ends.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            const qsizetype firstLine = buffer.indexOf("\r\n");
            // With no line end yet and more bytes than the longest allowed method plus the longest
            // target plus 16 for spaces and version, the request line cannot fit.
            if (firstLine < 0 && buffer.size() > MaxTargetBytes + MaxMethodBytes + 16)
                return fail(414, QStringLiteral("The request line is too long"));
            if (buffer.size() > MaxHeadBytes)
                return fail(431, QStringLiteral("The request head is longer than %1 bytes").arg(MaxHeadBytes));
            // A request line of bytes no request starts with is refused at once.
            if (!buffer.isEmpty() && !(buffer[0] >= 'A' && buffer[0] <= 'Z'))
                return fail(400, QStringLiteral("This is not an HTTP request"));
            return State::NeedMore;
        }
        // end + 4 is the head length, counting the closing blank line.
        if (end + 4 > MaxHeadBytes)
            return fail(431, QStringLiteral("The request head is longer than %1 bytes").arg(MaxHeadBytes));
        m_request = HttpRequest();
        // The slice keeps the CR LF of the last header line but not the blank line, so every line
        // parseHead sees ends in CR LF.
        if (!parseHead(buffer.first(end + 2)))
            return State::Failed;
        m_headLength = end + 4;
        m_haveHead = true;
    }
    // m_bodyLength was set by parseHead; it is 0 when there is no Content-Length.
    if (buffer.size() - m_headLength < m_bodyLength)
        return State::NeedMore;
    m_request.body = buffer.mid(m_headLength, m_bodyLength);
    buffer.remove(0, m_headLength + m_bodyLength);
    m_haveHead = false;
    m_headLength = 0;
    m_bodyLength = 0;
    // Reset so the next pipelined request may again start with a few blank lines.
    m_blankLines = 0;
    return State::Done;
}

bool HttpRequestParser::parseHead(const QByteArray& head)
{
    // `head` is every line of the head, each ended by CR LF.
    const qsizetype lineEnd = head.indexOf("\r\n");
    // lineEnd is never negative here, since the head always ends in CR LF.
    if (!parseRequestLine(head.first(lineEnd)))
        return false;
    qsizetype at = lineEnd + 2;
    bool haveLength = false;
    bool haveHost = false;
    QByteArray connection;
    while (at < head.size()) {
        const qsizetype end = head.indexOf("\r\n", at);
        const QByteArrayView line = QByteArrayView(head).sliced(at, end - at);
        at = end + 2;
        // Lines were cut at CR LF, so any CR or LF left inside is a bare one.
        if (line.contains('\r') || line.contains('\n')) {
            fail(400, QStringLiteral("A bare CR or LF in the header"));
            return false;
        }
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            fail(400, QStringLiteral("Folded header lines are not accepted"));
            return false;
        }
        const qsizetype colon = line.indexOf(':');
        // A colon at 0 means an empty name; -1 means no colon at all.
        if (colon <= 0) {
            fail(400, QStringLiteral("A header line without a name and colon"));
            return false;
        }
        const QByteArrayView name = line.first(colon);
        for (char c : name)
            if (!IsTokenChar(c)) {
                fail(400, QStringLiteral("A header name with characters a name cannot have"));
                return false;
            }
        const QByteArrayView rawValue = line.sliced(colon + 1);
        for (char c : rawValue)
            if (!IsFieldValueChar(c)) {
                fail(400, QStringLiteral("A header value with control characters"));
                return false;
            }
        // Checked before appending, so at most MaxHeaderCount fields are stored.
        if (m_request.headers.size() >= MaxHeaderCount) {
            fail(431, QStringLiteral("More than %1 header fields").arg(MaxHeaderCount));
            return false;
        }
        const QByteArray key = name.toByteArray().toLower();
        const QByteArray value = Trimmed(rawValue);
        if (key == "content-length") {
            // Nine digits at most keeps the value within 999999999, with no sign, blank or empty
            // value. A repeated Content-Length passes only if it is equal: "5" twice is accepted,
            // "5" then "6" gives 400.
            bool ok = value.size() <= 9 && !value.isEmpty();
            for (char c : value)
                ok = ok && c >= '0' && c <= '9';
            const qsizetype length = ok ? value.toLongLong() : -1;
            if (!ok || (haveLength && length != m_bodyLength)) {
                fail(400, QStringLiteral("A Content-Length that is not one plain number"));
                return false;
            }
            if (length > MaxBodyBytes) {
                fail(413, QStringLiteral("The body is longer than %1 bytes").arg(MaxBodyBytes));
                return false;
            }
            m_bodyLength = length;
            haveLength = true;
        } else if (key == "transfer-encoding") {
            fail(501, QStringLiteral("Transfer-Encoding is not supported; send a Content-Length"));
            return false;
        } else if (key == "host") {
            if (haveHost) {
                fail(400, QStringLiteral("More than one Host field"));
                return false;
            }
            haveHost = true;
        } else if (key == "connection") {
            // A later Connection field replaces an earlier one.
            connection = value.toLower();
        }
        m_request.headers.append({key, value});
    }
    if (m_request.minorVersion == 1 && !haveHost) {
        fail(400, QStringLiteral("An HTTP/1.1 request needs a Host field"));
        return false;
    }
    // Without Content-Length, the request has no body.
    if (!haveLength)
        m_bodyLength = 0;
    bool close = false;
    bool keep = false;
    // "Keep-Alive, Upgrade" lowers to two options, one of which matches "keep-alive". HTTP/1.1
    // stays open unless "close" is given; HTTP/1.0 stays open only with "keep-alive".
    for (const QByteArray& option : connection.split(',')) {
        close = close || Trimmed(option) == "close";
        keep = keep || Trimmed(option) == "keep-alive";
    }
    m_request.keepAlive = m_request.minorVersion == 1 ? !close : keep;
    return true;
}

bool HttpRequestParser::parseRequestLine(const QByteArray& line)
{
    const qsizetype sp1 = line.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : line.indexOf(' ', sp1 + 1);
    // Exactly two single spaces: in "GET  / HTTP/1.1" the second space sits right after the first,
    // and a third is found after the target, so it is refused.
    if (sp1 <= 0 || sp2 < 0 || line.indexOf(' ', sp2 + 1) >= 0) {
        fail(400, QStringLiteral("The request line is not METHOD TARGET VERSION"));
        return false;
    }
    const QByteArray method = line.first(sp1);
    if (method.size() > MaxMethodBytes) {
        fail(400, QStringLiteral("The method is too long"));
        return false;
    }
    for (char c : method)
        if (c < 'A' || c > 'Z') {
            fail(400, QStringLiteral("The method is not in capital letters"));
            return false;
        }
    const QByteArray version = line.sliced(sp2 + 1);
    if (version == "HTTP/1.1") {
        m_request.minorVersion = 1;
    } else if (version == "HTTP/1.0") {
        m_request.minorVersion = 0;
    } else if (version.size() == 8 && version.startsWith("HTTP/") && version[6] == '.' && version[5] >= '0'
               && version[5] <= '9' && version[7] >= '0' && version[7] <= '9') {
        fail(505, QStringLiteral("Only HTTP/1.0 and HTTP/1.1 are spoken here"));
        return false;
    } else {
        fail(400, QStringLiteral("The request line does not end in an HTTP version"));
        return false;
    }
    m_request.method = method;
    return parseTarget(line.sliced(sp1 + 1, sp2 - sp1 - 1));
}

bool HttpRequestParser::parseTarget(const QByteArray& target)
{
    if (target.size() > MaxTargetBytes) {
        fail(414, QStringLiteral("The target is longer than %1 bytes").arg(MaxTargetBytes));
        return false;
    }
    if (target.isEmpty() || target[0] != '/') {
        fail(400, QStringLiteral("The target must be a path starting with /"));
        return false;
    }
    for (char c : target) {
        const auto u = static_cast<unsigned char>(c);
        // Only visible ASCII passes; anything else must arrive percent-encoded.
        if (u < 0x21 || u > 0x7E) {
            fail(400, QStringLiteral("The target holds bytes a URL cannot have"));
            return false;
        }
    }
    // The fragment is cut before the query is split, but the stored target keeps it.
    const qsizetype hash = target.indexOf('#');
    const QByteArray withoutFragment = hash >= 0 ? target.first(hash) : target;
    const qsizetype question = withoutFragment.indexOf('?');
    const QByteArrayView pathPart = question >= 0 ? QByteArrayView(withoutFragment).first(question)
                                                  : QByteArrayView(withoutFragment);
    if (!PercentDecode(pathPart, false, &m_request.path)) {
        fail(400, QStringLiteral("The path is not well percent-encoded UTF-8"));
        return false;
    }
    if (question >= 0) {
        const QByteArray query = withoutFragment.sliced(question + 1);
        for (const QByteArray& pair : query.split('&')) {
            // Empty pairs, as in "a=1&&b=2" or after a trailing '&', are skipped.
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            QString key, value;
            // The first '=' splits the pair, so "a=b=c" gives value "b=c". A pair with no '=' gets
            // an empty value.
            if (!PercentDecode(QByteArrayView(pair).first(eq < 0 ? pair.size() : eq), true, &key)
                || (eq >= 0 && !PercentDecode(QByteArrayView(pair).sliced(eq + 1), true, &value))) {
                fail(400, QStringLiteral("The query is not well percent-encoded UTF-8"));
                return false;
            }
            m_request.query.append({key, value});
        }
    }
    m_request.target = target;
    return true;
}

// Any status not listed gets the phrase "Status".
QByteArray HttpReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}
