#pragma once

#include "mqttprofile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The profile write "AT+MQTT=": ten values each followed by "<+>", then a
// check code in decimal and a bare line feed. The check code is the
// CRC-16/XMODEM of the ten values run together with the salt word, as
// Latin-1 bytes; the speaker refuses a write whose code does not match.
namespace MqttSetCommand {

inline constexpr char Prefix[] = "AT+MQTT=";
inline constexpr char Separator[] = "<+>";
inline constexpr char Ending[] = "\n";
// Appended to the check string only; never sent.
inline constexpr char SaltWord[] = "qelmorin";
inline constexpr int ValueCount = 10;
// Bit of the session flags that carries the "show encrypted on read" box.
inline constexpr int EncryptedFlag = 4;
// The values without which a set is not sent: the speaker has no broker to
// reach, or no name to give it.
inline constexpr MqttProfile::Field RequiredFields[] = {MqttProfile::Server, MqttProfile::ClientId};

// The first required field that is empty, or FieldCount.
MqttProfile::Field missingField(const MqttProfile &profile);

// The clean-session text as a decimal number (0 when it is not one), with
// the encrypted bit ORed in when the box is checked.
int sessionFlags(const QString &cleanSessionText, bool encrypted);

// Port and host (the server split at its first comma; a third piece is
// dropped), the six texts as they stand, the session flags in decimal and
// the protocol type.
QStringList values(const MqttProfile &profile);

// The ten values and the salt word, run together.
QString checkString(const QStringList &values);
// CRC-16/XMODEM of the check string in Latin-1 ("?" for other characters).
quint16 checkCode(const QStringList &values);

// The whole command as written to the port, Latin-1 ("?" for other
// characters), check code in decimal, ending in "\n".
QByteArray build(const MqttProfile &profile);

// Why the profile cannot be sent, as the status line says it, or an empty
// string. A value holding the separator or a line break would shift every
// value after it on the speaker's side, a character outside printable ASCII
// would reach it as "?", and a server without a comma has no host: such a
// profile is never written.
QString problem(const MqttProfile &profile);

} // namespace MqttSetCommand
