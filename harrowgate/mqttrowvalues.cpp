#include "mqttrowvalues.h"

#include "utf8text.h"

bool MqttRowValues::decode(const char *utf8, int size, QString *text)
{
    // Strict: bad bytes are refused rather than turned into U+FFFD, and a
    // leading byte order mark is a character of the value.
    return Utf8Text::decode(utf8, size, text);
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
