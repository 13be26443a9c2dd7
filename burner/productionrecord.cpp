#include "productionrecord.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

bool isHeader(const QByteArray &line, Kind *kind)
{
    QByteArray l = line;
    while (l.endsWith('\n') || l.endsWith('\r'))
        l.chop(1);
    l += '\n';
    if (l == LteHeader || l == WifiHeader) {
        if (kind)
            *kind = l == LteHeader ? Kind::Lte : Kind::Wifi;
        return true;
    }
    return false;
}

bool parseLine(const QByteArray &line, Entry *entry)
{
    QByteArray l = line;
    while (l.endsWith('\n') || l.endsWith('\r'))
        l.chop(1);
    QStringList values;
    int pos = 0;
    // The identity cells: a quote, a tab, the value (quotes doubled), a
    // quote, a comma.
    while (pos < l.size() && l.at(pos) == '"') {
        QByteArray value;
        int i = pos + 1;
        bool closed = false;
        while (i < l.size()) {
            if (l.at(i) == '"') {
                if (i + 1 < l.size() && l.at(i + 1) == '"') {
                    value += '"';
                    i += 2;
                    continue;
                }
                closed = true;
                break;
            }
            value += l.at(i++);
        }
        if (!closed || i + 1 >= l.size() || l.at(i + 1) != ',')
            return false;
        if (value.startsWith('\t'))
            value.remove(0, 1);
        values << QString::fromUtf8(value);
        pos = i + 2;
    }
    // Then the date and time: digits around the year, month and day
    // characters, in whatever code page the station wrote them.
    static const QRegularExpression dateTime(
        QStringLiteral("^(\\d{4})\\D{1,4}(\\d{2})\\D{1,4}(\\d{2})\\D{1,4} "
                       "(\\d{2}):(\\d{2}):(\\d{2}),$"));
    const QRegularExpressionMatch m = dateTime.match(QString::fromLatin1(l.mid(pos)));
    if (values.size() < 2 || !m.hasMatch())
        return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return false;
    if (entry) {
        entry->values = values;
        entry->when = QDateTime(date, time);
    }
    return true;
}

bool read(const QString &path, QVector<Entry> *entries, Kind *kind, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (entries)
        entries->clear();
    bool kindKnown = false;
    Kind found = Kind::Lte;
    int number = 0;
    // Until an empty read, not atEnd(): a pipe has no end until its writer
    // closes it.
    for (;;) {
        const QByteArray line = file.readLine(64 * 1024);
        if (line.isEmpty())
            break;
        ++number;
        if (line.trimmed().isEmpty())
            continue;
        Kind headerKind;
        if (isHeader(line, &headerKind)) {
            if (!kindKnown) {
                found = headerKind;
                kindKnown = true;
            }
            continue;
        }
        Entry entry;
        if (!parseLine(line, &entry)) {
            if (error)
                *error = QStringLiteral("line %1 is not a production record").arg(number);
            return false;
        }
        entry.lineNumber = number;
        if (!kindKnown) {
            found = entry.values.size() == 2 ? Kind::Wifi : Kind::Lte;
            kindKnown = true;
        }
        if (entries)
            entries->append(entry);
    }
    if (file.error() != QFile::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (kind)
        *kind = found;
    return true;
}

} // namespace ProductionRecord
