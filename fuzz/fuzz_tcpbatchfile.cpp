// Brackwell's TCP batch file: a file it takes gives a keep-alive and a
// "port,host" server that are the first line's three cells as they stand, fit
// the fields, and pass the shared command-value check of the TCP profile, so
// every Set of the batch can send them; a file it refuses leaves the
// settings untouched.
#include "batchmode.h"
#include "cloudprofile.h"
#include "fuzzinput.h"
#include "profilecommand.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int FieldLength = 64;

const CloudProfile &tcpProfile()
{
    for (const CloudProfile &profile : CloudProfile::all()) {
        if (profile.readCommand.startsWith(QLatin1String("AT+TCPCFG")))
            return profile;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tcp.csv"));
    FuzzInput in(data, size);
    const QByteArray file = in.rest();
    {
        QFile out(path);
        FUZZ_CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(out.write(file) == file.size());
    }

    BatchMode::TcpSettings settings{QStringLiteral("untouched"), QStringLiteral("untouched")};
    if (!BatchMode::readTcpBatchFile(path, FieldLength, &settings)) {
        FUZZ_CHECK(settings.keepAlive == QLatin1String("untouched"));
        FUZZ_CHECK(settings.server == QLatin1String("untouched"));
        return 0;
    }

    FUZZ_CHECK(settings.keepAlive.size() <= FieldLength);
    FUZZ_CHECK(settings.server.size() <= FieldLength);
    // The cells as the file holds them: port and host, server first.
    const QStringList server = settings.server.split(QLatin1Char(','));
    FUZZ_CHECK(server.size() == 2);
    const QByteArray cells = (settings.keepAlive + QLatin1Char(',') + settings.server).toUtf8();
    // The text reader drops a leading byte-order mark.
    const QByteArray text = file.startsWith("\xEF\xBB\xBF") ? file.mid(3) : file;
    FUZZ_CHECK(text.startsWith(cells));
    FUZZ_CHECK(text.size() == cells.size() || text.at(cells.size()) == '\n' ||
               text.at(cells.size()) == '\r');

    const CloudProfile &tcp = tcpProfile();
    const ProfileValues values{{QStringLiteral("tcpkeepalive"), settings.keepAlive},
                               {QStringLiteral("tcpserver"), settings.server},
                               {QStringLiteral("tcpdevicename"), QStringLiteral("SN1")}};
    FUZZ_CHECK(!ProfileCommand::unsafeField(tcp, values));
    for (const CloudProfile::Field &field : tcp.fields)
        FUZZ_CHECK(ProfileCommand::fieldFlaw(field, values.value(field.name)) ==
                   CommandValue::Flaw::None);
    return 0;
}
