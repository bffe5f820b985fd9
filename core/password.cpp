/*
 * Hashes and checks the edit-mode password. PasswordHash salts it and stores the scheme, iteration
 * count, salt and key joined by $. PasswordIsHashed tells that form from a plain older value.
 * PasswordMatches derives a key from the typed text with the stored salt and count and compares
 * the keys in equal time. Both derive from the lower-cased UTF-8 text, so case is ignored.
 */
#include "core/password.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>
#include <QtEndian>

namespace {

const QString Scheme = QStringLiteral("pbkdf2-sha256");
constexpr int Iterations = 20000;
constexpr int KeyLength = 32;

QByteArray Derive(const QString& plain, const QByteArray& salt, int iterations)
{
    return Pbkdf2Sha256(plain.toLower().toUtf8(), salt, iterations, KeyLength);
}

// Equal-time comparison, so the time taken tells nothing of the stored key.
bool SameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QByteArray Pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int keyLength)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    QByteArray key;
    // Each SHA-256 block gives 32 bytes, so KeyLength 32 needs a single block. Longer keys join
    // blocks and are cut to keyLength.
    for (quint32 block = 1; key.size() < keyLength; ++block) {
        QByteArray index(4, Qt::Uninitialized);
        qToBigEndian(block, index.data());
        mac.reset();
        mac.addData(salt);
        mac.addData(index);
        QByteArray u = mac.result();
        QByteArray t = u;
        // Each round MACs the previous round's output and XORs it into t, so iterations 1 gives
        // just the first MAC.
        for (int i = 1; i < iterations; ++i) {
            mac.reset();
            mac.addData(u);
            u = mac.result();
            for (qsizetype j = 0; j < t.size(); ++j)
                t[j] = char(t[j] ^ u[j]);
        }
        key += t;
    }
    return key.left(keyLength);
}

QString PasswordHash(const QString& plain)
{
    if (plain.isEmpty())
        return QString();
    QByteArray salt(16, Qt::Uninitialized);
    // The 16-byte salt is filled as four 32-bit words from the system generator.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()),
                                          salt.size() / int(sizeof(quint32)));
    return Scheme + QLatin1Char('$') + QString::number(Iterations) + QLatin1Char('$')
           + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$')
           + QString::fromLatin1(Derive(plain, salt, Iterations).toBase64());
}

bool PasswordIsHashed(const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    // Anything but four $-separated parts, such as a plain older password, yields iterations 0 and
    // so counts as not hashed.
    const int iterations = parts.size() == 4 ? parts[1].toInt(&ok) : 0;
    // A bound on the work a hand-edited file can ask of every comparison.
    return ok && parts[0] == Scheme && iterations > 0 && iterations <= 1000000
           && !parts[2].isEmpty() && !parts[3].isEmpty();
}

bool PasswordMatches(const QString& stored, const QString& typed)
{
    if (!PasswordIsHashed(stored))
        return stored.compare(typed, Qt::CaseInsensitive) == 0;
    const QStringList parts = stored.split(QLatin1Char('$'));
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts[3].toLatin1());
    // The iteration count is read again from text that PasswordIsHashed has already checked to lie
    // in range.
    return SameBytes(Derive(typed, salt, parts[1].toInt()), key);
}
