/*
 * Turns a profile into the speaker's write command and decides whether it may be sent. values()
 * flattens the form into the ten wire values in wire order, and build() frames them with the CRC
 * from checkCode(). missingField() and problem() are the checks a caller runs first; build()
 * itself checks nothing.
 */
#include "mqttsetcommand.h"

#include "commandvalue.h"
#include "crc16.h"
#include "statustexts.h"

namespace MqttSetCommand {

namespace {
const QLatin1Char ServerSeparator(',');
} // namespace

int sessionFlags(const QString &cleanSessionText, bool encrypted)
{
    bool ok = false;
    // Base 10 only, so "0x1" or "1.0" is not a number and counts as 0; "1" with the box checked
    // gives 1 | 4 = 5.
    int flags = cleanSessionText.toInt(&ok, 10);
    if (!ok)
        flags = 0;
    if (encrypted)
        flags |= EncryptedFlag;
    return flags;
}

QStringList values(const MqttProfile &profile)
{
    // Splits at every comma: "1883,host,x" gives three pieces and the third is dropped; with no
    // comma the host is empty.
    const QStringList server = profile.server.split(ServerSeparator);
    return {
        server.value(0),
        server.value(1),
        profile.userName,
        profile.password,
        profile.clientId,
        profile.subTopic,
        profile.pubTopic,
        profile.keepAlive,
        QString::number(sessionFlags(profile.cleanSession, profile.encrypted)),
        profile.protocolType,
    };
}

QString checkString(const QStringList &values)
{
    // The values are joined with nothing between them and the salt word is appended; the salt goes
    // into the checksum only.
    return values.join(QString()) + QLatin1String(SaltWord);
}

quint16 checkCode(const QStringList &values)
{
    // toLatin1 turns characters outside Latin-1 into "?", so the CRC covers the same bytes that
    // build() sends.
    return crc16Xmodem(checkString(values).toLatin1());
}

QByteArray build(const MqttProfile &profile)
{
    const QStringList v = values(profile);
    QString command = QLatin1String(Prefix);
    for (const QString &value : v)
        command += value + QLatin1String(Separator);
    // The check code is written in decimal digits, followed by a bare line feed.
    command += QString::number(checkCode(v)) + QLatin1String(Ending);
    return command.toLatin1();
}

MqttProfile::Field missingField(const MqttProfile &profile)
{
    // Server is checked before ClientId, so when both are empty the server is named.
    for (const MqttProfile::Field field : RequiredFields) {
        if (profile.value(field).isEmpty())
            return field;
    }
    return MqttProfile::FieldCount;
}

QString problem(const MqttProfile &profile)
{
    for (int i = 0; i < MqttProfile::FieldCount; ++i) {
        const auto field = MqttProfile::Field(i);
        // Fields are checked in form order and the first flawed one is reported; an uncarried
        // character has its own text, while separator, line break and NUL share one.
        switch (CommandValue::flaw(profile.value(field))) {
        case CommandValue::Flaw::None:
            break;
        case CommandValue::Flaw::Uncarried:
            return StatusTexts::uncarriedCharacters(MqttProfile::label(field));
        case CommandValue::Flaw::LineBreak:
        case CommandValue::Flaw::Separator:
        case CommandValue::Flaw::Nul:
            return StatusTexts::invalidCharacters(MqttProfile::label(field));
        }
    }
    // This runs after the character checks, so a server with a bad character and no comma reports
    // the character.
    if (!profile.server.contains(ServerSeparator))
        return StatusTexts::serverWithoutComma(MqttProfile::label(MqttProfile::Server));
    return QString();
}

} // namespace MqttSetCommand
