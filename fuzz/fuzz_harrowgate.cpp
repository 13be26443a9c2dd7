// Harrowgate's profile write and its read-back: a profile the configurator
// agrees to send reaches the speaker as ten values with the right check
// code, and what the speaker then reports writes the same command again.
// Also the identity parsers over any reply.
#include "atreply.h"
#include "crc16.h"
#include "fuzzinput.h"
#include "moduleidentity.h"
#include "mqttprofile.h"
#include "mqttreadback.h"
#include "mqttsetcommand.h"

namespace {

const QByteArray Separator(MqttSetCommand::Separator);

// What the speaker does with "AT+MQTT=": ten values each followed by the
// separator, then the check code; the values it stores, or none when the
// code is wrong.
bool speakerTakes(const QByteArray &command, QByteArrayList *values)
{
    QByteArray rest = command;
    if (!rest.startsWith(MqttSetCommand::Prefix) || !rest.endsWith('\n'))
        return false;
    rest = rest.mid(int(qstrlen(MqttSetCommand::Prefix)));
    rest.chop(1);
    for (int i = 0; i < MqttSetCommand::ValueCount; ++i) {
        const int sep = rest.indexOf(Separator);
        if (sep < 0)
            return false;
        *values << rest.left(sep);
        rest.remove(0, sep + Separator.size());
    }
    bool ok = false;
    const uint code = rest.toUInt(&ok);
    return ok && code == crc16Xmodem(values->join() + MqttSetCommand::SaltWord);
}

} // namespace

FUZZ_WITHOUT_DEBUG_LINES

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();

    if (mode & 1) {
        // Any reply to the identity queries and the read-back.
        const AtReply reply(in.rest());
        const ModuleIdentity info = ModuleIdentity::fromInfoReply(reply);
        FUZZ_CHECK(!info.imsi.contains(QLatin1String("\r\n")));
        const ModuleIdentity mac = ModuleIdentity::fromMacReply(reply);
        FUZZ_CHECK(!mac.imeiOrMac.contains(QLatin1String("\r\n")));
        info.lteComplete();
        mac.wifiComplete();
        const QStringList values = MqttReadBack::values(reply);
        FUZZ_CHECK(!values.isEmpty());
        for (const QString &v : values)
            FUZZ_CHECK(!v.contains(QLatin1String(MqttSetCommand::Separator)));
        MqttReadBack::profile(reply);
        return 0;
    }

    MqttProfile profile;
    for (int f = 0; f < MqttProfile::FieldCount; ++f)
        profile.setValue(MqttProfile::Field(f), in.text());
    profile.encrypted = mode & 2;
    if (!MqttSetCommand::problem(profile).isEmpty())
        return 0;

    const QByteArray command = MqttSetCommand::build(profile);
    QByteArrayList stored;
    FUZZ_CHECK(speakerTakes(command, &stored));
    QStringList expected = MqttSetCommand::values(profile);
    FUZZ_CHECK(stored.size() == expected.size());
    for (int i = 0; i < stored.size(); ++i)
        FUZZ_CHECK(stored.at(i) == expected.at(i).toLatin1());

    // The speaker's read-back reply, and the command it gives again.
    FUZZ_CHECK(!stored.join().contains('\0'));
    const AtReply reply("+ok=" + stored.join(Separator) + "\r\n\r\n");
    const MqttProfile readBack = MqttReadBack::profile(reply);
    FUZZ_CHECK(MqttSetCommand::build(readBack) == command);
    return 0;
}
