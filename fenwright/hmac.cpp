#include "hmac.h"

#include <QCryptographicHash>

namespace {

// RFC 2104 with the platform's hash: the key padded to the 64-byte block
// (hashed first when longer), inner hash over key ^ 0x36 and the message,
// outer hash over key ^ 0x5C and the inner digest. Written out rather than
// through QMessageAuthenticationCode, which costs several times the hashing
// itself for the short messages signed here, once per device of a batch.
constexpr int BlockSize = 64;

// Bytes into the hash without a copy into a QByteArray first.
void addBytes(QCryptographicHash &hash, const char *data, int size)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    hash.addData(QByteArrayView(data, size));
#else
    hash.addData(data, size);
#endif
}

QByteArray hmac(QCryptographicHash::Algorithm algorithm, const QByteArray &key,
                const QByteArray &message)
{
    char pad[BlockSize] = {};
    if (key.size() > BlockSize) {
        const QByteArray digest = QCryptographicHash::hash(key, algorithm);
        std::copy(digest.cbegin(), digest.cend(), pad);
    } else {
        std::copy(key.cbegin(), key.cend(), pad);
    }
    char innerPad[BlockSize];
    char outerPad[BlockSize];
    for (int i = 0; i < BlockSize; ++i) {
        innerPad[i] = char(pad[i] ^ 0x36);
        outerPad[i] = char(pad[i] ^ 0x5C);
    }
    // One hash object per thread and algorithm, reset for each use: a new
    // one costs an allocation per device of a batch.
    thread_local QCryptographicHash sha1(QCryptographicHash::Sha1);
    thread_local QCryptographicHash sha256(QCryptographicHash::Sha256);
    QCryptographicHash &hash = algorithm == QCryptographicHash::Sha1 ? sha1 : sha256;
    Q_ASSERT(algorithm == QCryptographicHash::Sha1 || algorithm == QCryptographicHash::Sha256);
    hash.reset();
    addBytes(hash, innerPad, BlockSize);
    hash.addData(message);
    const QByteArray inner = hash.result();
    hash.reset();
    addBytes(hash, outerPad, BlockSize);
    hash.addData(inner);
    return hash.result();
}

} // namespace

QByteArray hmacSha1(const QByteArray &key, const QByteArray &message)
{
    return hmac(QCryptographicHash::Sha1, key, message);
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &message)
{
    return hmac(QCryptographicHash::Sha256, key, message);
}
