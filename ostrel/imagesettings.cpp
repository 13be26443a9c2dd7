#include "imagesettings.h"

#include "utf8text.h"

#include <QFile>
#include <QSettings>

namespace {

// The section QSettings writes top-level keys into.
const QLatin1String GeneralSection("general");
const char Utf8Bom[] = "\xEF\xBB\xBF";

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Decodes QSettings' escapes as it writes them into a string: "\\\\",
// "\\\"" and "\\x" with hexadecimal digits (every character outside
// printable ASCII). False for anything else, such as the "\\i" of
// C:\images, which QSettings would read as nothing.
bool unescapeOwnForm(const QString &text, QString *out)
{
    out->clear();
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\')) {
            out->append(c);
            continue;
        }
        if (++i >= text.size())
            return false;
        const QChar next = text.at(i);
        if (next == QLatin1Char('\\') || next == QLatin1Char('"')) {
            out->append(next);
            continue;
        }
        if (next != QLatin1Char('x'))
            return false;
        uint code = 0;
        int digits = 0;
        // At most four digits: one UTF-16 unit, which is what QSettings
        // writes (it escapes a hex digit that follows).
        while (i + 1 < text.size() && digits < 4 && hexValue(text.at(i + 1)) >= 0) {
            code = code * 16 + uint(hexValue(text.at(++i)));
            ++digits;
        }
        if (digits == 0)
            return false;
        out->append(QChar(char16_t(code)));
    }
    // A path holds no control characters; an escape that makes one was
    // typed as part of a path ("C:\new\x1.bin").
    for (const QChar c : qAsConst(*out)) {
        if (c.unicode() < 0x20)
            return false;
    }
    return true;
}

// The file's text: UTF-8 as editors write it today, else one character per
// byte, which is how QSettings itself reads bytes it does not know.
QString decode(QByteArray bytes)
{
    if (bytes.startsWith(Utf8Bom))
        bytes.remove(0, int(sizeof Utf8Bom) - 1);
    QString text;
    if (Utf8Text::decode(bytes.constData(), bytes.size(), &text))
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

ImageSettings::ImageSettings(const QString &fileName, const QStringList &keys)
    : m_fileName(fileName), m_keys(keys)
{
}

QString ImageSettings::value(const QString &key) const
{
    return readAll().value(key);
}

bool ImageSettings::setValue(const QString &key, const QString &value)
{
    const QHash<QString, QString> current = readAll();
    QSettings settings(m_fileName, QSettings::IniFormat);
    // QSettings writes back every key it has read, and it misreads what a
    // person typed (C:\images becomes C:mages): the other paths go back in
    // its own form, as they read here.
    for (const QString &other : qAsConst(m_keys)) {
        if (other != key && current.contains(other))
            settings.setValue(other, current.value(other));
    }
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString ImageSettings::readValue(const QString &text)
{
    QString typed = text;
    if (typed.size() >= 2 && typed.startsWith(QLatin1Char('"')) && typed.endsWith(QLatin1Char('"')))
        typed = typed.mid(1, typed.size() - 2);
    QString unescaped;
    if (!unescapeOwnForm(typed, &unescaped))
        return typed;
    // QSettings doubles a leading "@", which would otherwise mark a type.
    if (unescaped.startsWith(QLatin1String("@@")))
        unescaped.remove(0, 1);
    return unescaped;
}

QHash<QString, QString> ImageSettings::readAll() const
{
    QHash<QString, QString> values;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    const QString text = decode(file.readAll());
    bool topLevel = true;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            topLevel = line.mid(1, line.size() - 2)
                           .trimmed()
                           .compare(GeneralSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (!topLevel || equals <= 0)
            continue;
        // A later line wins, as it does for QSettings.
        values.insert(line.left(equals).trimmed(), readValue(line.mid(equals + 1).trimmed()));
    }
    return values;
}
