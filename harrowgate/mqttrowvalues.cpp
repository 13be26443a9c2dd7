#include "mqttrowvalues.h"

#include <QTextCodec>

bool MqttRowValues::decode(const char *utf8, int size, QString *text)
{
    // QString::fromUtf8() would drop a leading byte order mark and turn bad
    // bytes into U+FFFD; the codec with IgnoreHeader keeps the one and
    // counts the others.
    static QTextCodec *const codec = QTextCodec::codecForMib(106); // UTF-8
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString decoded = codec->toUnicode(utf8, size, &state);
    if (state.invalidChars != 0 || state.remainingChars != 0)
        return false;
    if (text)
        *text = decoded;
    return true;
}

int MqttRowValues::toTexts(const QVector<Stored> &row, QStringList *texts, Refusal *refusal)
{
    QStringList values;
    values.reserve(row.size());
    for (int i = 0; i < row.size(); ++i) {
        const Stored &value = row.at(i);
        QString text;
        if (value.type != Type::Text ||
            !decode(value.bytes.constData(), value.bytes.size(), &text)) {
            if (refusal)
                *refusal = value.type == Type::Null ? Refusal::NoValue : Refusal::NotText;
            return i;
        }
        values << text;
    }
    if (refusal)
        *refusal = Refusal::None;
    if (texts)
        *texts = values;
    return -1;
}
