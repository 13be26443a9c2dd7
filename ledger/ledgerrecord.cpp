#include "ledgerrecord.h"

#include <QCryptographicHash>

QString LedgerRecord::moduleName(Module module)
{
    return module == Module::Mac ? QStringLiteral("mac") : QStringLiteral("imei");
}

QString LedgerRecord::key() const
{
    // Length-prefixed so that no value can run into the next.
    QByteArray text;
    const QString parts[] = {station, deviceNumber, moduleId,
                             producedAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))};
    for (const QString &part : parts) {
        const QByteArray bytes = part.toUtf8();
        text += QByteArray::number(bytes.size()) + ':' + bytes;
    }
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}
