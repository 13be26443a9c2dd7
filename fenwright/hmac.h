#pragma once

#include <QByteArray>

// HMAC (RFC 2104) over the platform's SHA-1 and SHA-256. Both return the raw
// digest (20 and 32 bytes); the schemes encode it as hex or Base64 themselves.
// Keys longer than the 64-byte block are hashed first, for both hashes.
QByteArray hmacSha1(const QByteArray &key, const QByteArray &message);
QByteArray hmacSha256(const QByteArray &key, const QByteArray &message);
