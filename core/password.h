#pragma once

#include <QByteArray>
#include <QString>

// The edit-mode password ("sw" in the Constants section) is kept as a salted
// PBKDF2-SHA256 hash of its lower-cased text, so that it compares without
// regard to case and never stands in a file in the clear:
//   "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>"
// A value without that form is a password from an older settings file,
// compared as plain text until it is replaced by its hash.
QString PasswordHash(const QString& plain);
bool PasswordIsHashed(const QString& stored);
bool PasswordMatches(const QString& stored, const QString& typed);

// PBKDF2 with HMAC-SHA256 (RFC 8018).
QByteArray Pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations,
                        int keyLength);
