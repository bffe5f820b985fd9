#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// One HTTP/1.x request as the remote-control server takes it: the method,
// the path and query percent-decoded, the header fields (names lower case)
// and the body.
struct HttpRequest
{
    QByteArray method;
    QByteArray target;  // as sent: "/api/cue/12?x=1"
    QString path;       // decoded: "/api/cue/12"
    QList<std::pair<QString, QString>> query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int minorVersion = 1; // HTTP/1.0 or HTTP/1.1
    bool keepAlive = true;

    // The first field of that name (compared without regard to case); empty
    // when there is none.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QString queryValue(const QString& name) const;
};

// Reads requests off a connection's bytes, strictly and within fixed bounds:
// anything unexpected ends the request with a 4xx or 5xx status and a reason,
// never with a guess. What it accepts:
//   request line  METHOD SP /target SP HTTP/1.0|HTTP/1.1 CRLF
//   method        1..16 capital letters
//   target        origin form, 1..MaxTargetBytes visible ASCII bytes
//   header fields name ":" OWS value OWS CRLF; names of token characters,
//                 values of visible bytes, blanks and tabs; no folded lines;
//                 at most MaxHeaderCount fields in MaxHeadBytes in all
//   body          Content-Length bytes (at most MaxBodyBytes); no
//                 Transfer-Encoding
// HTTP/1.1 needs a Host field. Several requests may follow one another in
// the bytes (pipelining): each parse takes one off the front.
class HttpRequestParser
{
public:
    static constexpr int MaxHeadBytes = 8192;
    static constexpr int MaxTargetBytes = 2048;
    static constexpr int MaxHeaderCount = 64;
    static constexpr int MaxBodyBytes = 65536;
    static constexpr int MaxMethodBytes = 16;
    static constexpr int MaxBlankLines = 8; // before a request

    enum class State { NeedMore, Done, Failed };

    // Looks at the bytes received so far (`buffer`), and when a whole request
    // is there takes it off the front of the buffer (Done). NeedMore: the
    // buffer is left as it is, and the call is repeated when more came.
    // Failed: the connection is to be answered with status() and closed.
    State parse(QByteArray& buffer);
    // The request after Done; moved out by take().
    const HttpRequest& request() const { return m_request; }
    HttpRequest take() { return std::move(m_request); }
    // After Failed: the status to answer (400, 413, 414, 431, 501, 505) and why.
    int status() const { return m_status; }
    QString reason() const { return m_reason; }

private:
    State fail(int status, const QString& reason);
    bool parseHead(const QByteArray& head);
    bool parseRequestLine(const QByteArray& line);
    bool parseTarget(const QByteArray& target);

    HttpRequest m_request;
    bool m_haveHead = false;
    qsizetype m_headLength = 0; // bytes of the head, its blank line included
    qsizetype m_bodyLength = 0;
    int m_blankLines = 0; // skipped before the request under way
    int m_status = 0;
    QString m_reason;
};

// "%41b" -> "Ab"; with `plusIsSpace` (query parts) "+" -> " ". False for a
// "%" not followed by two hex digits, a NUL, or bytes that are not UTF-8.
bool PercentDecode(QByteArrayView in, bool plusIsSpace, QString* out);

// The reason phrase of a status code ("Not Found").
QByteArray HttpReasonPhrase(int status);
