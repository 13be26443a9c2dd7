#include "productionrecord.h"

#include <QFile>
#include <QFileInfo>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>
#include <QStringEncoder>
#else
#include <QTextCodec>
#endif

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <langinfo.h>
#include <unistd.h>
#endif

namespace ProductionRecord {

namespace {

const char LteHeader[] = "DeviceName,IMEI,ICCID,IMSI,Production time,\n";
const char WifiHeader[] = "DeviceName,MAC,Production time,\n";
const char DateTimeFormat[] = "yyyy年MM月dd日 HH:mm:ss";

// Makes what was written survive a power cut right after we report it.
bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

QString defaultBaseName()
{
    return QString::fromUtf8("生产记录");
}

QString lteFileName()
{
    return QString::fromUtf8("4G产品生产记录.csv");
}

QString wifiFileName()
{
    return QString::fromUtf8("WIFI产品生产记录.csv");
}

QString fileNameFromField(const QString &fieldText)
{
    return (fieldText.isEmpty() ? defaultBaseName() : fieldText) + QLatin1String(".csv");
}

QByteArray header(Kind kind)
{
    return kind == Kind::Lte ? QByteArray(LteHeader) : QByteArray(WifiHeader);
}

QString fieldValue(const QString &value)
{
    QString v = value;
    v.remove(QLatin1Char('\r'));
    v.remove(QLatin1Char('\n'));
    v.replace(QLatin1String("\""), QLatin1String("\"\""));
    return v;
}

QString line(const QStringList &values, const QDateTime &when)
{
    QString out;
    for (const QString &value : values)
        out += QLatin1String("\"\t") + fieldValue(value) + QLatin1String("\",");
    out += when.toString(QString::fromUtf8(DateTimeFormat));
    out += QLatin1String(",\n");
    return out;
}

QByteArray encode(const QString &text, const QByteArray &codePage)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QByteArray name = codePage;
#ifndef Q_OS_WIN
    // Qt 6 takes the system's 8-bit text for UTF-8 outside Windows; the
    // locale says what it is (the application has set it from the
    // environment).
    if (name.isEmpty())
        name = nl_langinfo(CODESET);
#endif
    QStringEncoder encoder(name.isEmpty() ? "" : name.constData());
    QStringDecoder decoder(name.isEmpty() ? "" : name.constData());
    if (!encoder.isValid() || !decoder.isValid()) {
        encoder = QStringEncoder(QStringConverter::System);
        decoder = QStringDecoder(QStringConverter::System);
    }
    QByteArray bytes = encoder.encode(text);
    if (QString(decoder.decode(bytes)) == text)
        return bytes;
    // A character the code page lacks: "?" for it, as Qt 5 wrote (the
    // converters of Qt 6 put a control character there).
    bytes.clear();
    for (int i = 0; i < text.size();) {
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        encoder.resetState();
        decoder.resetState();
        const QByteArray one = encoder.encode(character);
        bytes += QString(decoder.decode(one)) == character ? one : QByteArray("?");
        i += length;
    }
    return bytes;
#else
    QTextCodec *codec = codePage.isEmpty() ? nullptr : QTextCodec::codecForName(codePage);
    if (!codec)
        codec = QTextCodec::codecForLocale();
    return codec->fromUnicode(text);
#endif
}

bool append(const QString &path, Kind kind, const QStringList &values, const QDateTime &when,
            QString *error)
{
    const bool existed = QFileInfo(path).isFile();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A file that exists but is empty (left by a crash between creating and
    // writing it) gets the header as a new one does.
    const qint64 sizeBefore = file.size();
    QByteArray bytes;
    if (sizeBefore == 0)
        bytes += header(kind);
    // The system locale's 8-bit encoding, no byte-order mark: what a
    // spreadsheet on the factory's PCs opens without asking.
    bytes += encode(line(values, when));
    const bool ok = file.write(bytes) == bytes.size() && syncToDisk(file);
    if (!ok) {
        if (error)
            *error = file.errorString();
        // Leave no half line behind (a full disk): the next record must
        // start on a line of its own, and a new file must get its header.
        if (existed)
            file.resize(sizeBefore);
        file.close();
        if (!existed)
            file.remove();
        return false;
    }
    file.close();
    return true;
}

} // namespace ProductionRecord
