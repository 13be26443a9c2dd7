// The updater's device query and update-reply check against a speaker that
// answers each command with whatever the fuzzer gives (or stays silent).
// Whatever it answers: the commands go out in the query's order and stop at
// the first unanswered one; the query succeeds exactly when every command
// was answered and some reply holds "+ok="; no value is reported for a reply
// without "+ok="; every value reported stands verbatim in its reply right
// after the first "+ok=" (the "AT+INFO" fields one after another, comma
// separated). The update command is taken as accepted exactly when the
// reply holds "+ok\r\n\r\n", and the receiver's "C" counts only then.
#include "atreply.h"
#include "devicecommands.h"
#include "fuzzinput.h"
#include "xmodemchannel.h"

#include <QList>
#include <QPair>

#include <iterator>

namespace {

// The speaker: the reply to the n-th command written is replies[n], or
// silence when its bit in the silence mask is set.
class ScriptedSpeaker : public XmodemChannel, public DeviceReports
{
public:
    ScriptedSpeaker(const QList<QByteArray> &replies, quint8 silence)
        : m_replies(replies), m_silence(silence)
    {
    }

    void serial_write(const QByteArray &bytes) override
    {
        m_written << bytes;
        const int n = m_written.size() - 1;
        m_silent = (m_silence >> n) & 1;
        m_pending = m_silent ? QByteArray() : m_replies.value(n);
        m_answered = false;
    }
    void serial_write_byte(char byte) override { serial_write(QByteArray(1, byte)); }
    // The whole reply arrives in one burst; the waits for more get nothing.
    bool wait_for_reply(int) override
    {
        if (m_silent || m_answered)
            return false;
        m_answered = true;
        return true;
    }
    QByteArray serial_read_burst(quint16) override { return read_all(); }
    QByteArray read_all() override
    {
        const QByteArray out = m_pending;
        m_pending.clear();
        return out;
    }
    void discard_input() override { m_pending.clear(); }
    quint8 blockSizeSelector() const override { return 0; }
    qint64 monotonicMs() const override { return 0; }
    void logForOperator(const QString &) override {}
    void reportProgress(int) override { FUZZ_CHECK(false); }

    void reportStatus(const QString &text, bool ok) override { m_status << qMakePair(text, ok); }
    void reportDeviceValue(DeviceValue value, const QString &text) override
    {
        FUZZ_CHECK(!m_written.isEmpty());
        m_values << Reported{m_written.size() - 1, value, text};
    }
    void reportProgressMax(int) override { FUZZ_CHECK(false); }

    struct Reported
    {
        int command;
        DeviceValue value;
        QString text;
    };

    const QList<QByteArray> &written() const { return m_written; }
    const QList<Reported> &values() const { return m_values; }
    const QList<QPair<QString, bool>> &status() const { return m_status; }

private:
    QList<QByteArray> m_replies;
    quint8 m_silence;
    QList<QByteArray> m_written;
    QByteArray m_pending;
    bool m_silent = false;
    bool m_answered = false;
    QList<Reported> m_values;
    QList<QPair<QString, bool>> m_status;
};

const QLatin1String Marker("+ok=");

// The reply text as the updater shows it: the bytes before the first NUL,
// as UTF-8.
QString shownText(const QByteArray &raw)
{
    return QString::fromUtf8(AtReply::cutAtNul(raw));
}

// What follows the first "+ok=" of the reply's text.
QString afterMarker(const QByteArray &raw)
{
    const QString text = shownText(raw);
    const int at = text.indexOf(Marker);
    FUZZ_CHECK(at >= 0);
    return text.mid(at + Marker.size());
}

void checkQuery(bool lte, const QList<QByteArray> &replies, quint8 silence)
{
    const DeviceCommands::DeviceQuery *queries =
        lte ? DeviceCommands::LteQuery : DeviceCommands::WifiQuery;
    const int count =
        lte ? int(std::size(DeviceCommands::LteQuery)) : int(std::size(DeviceCommands::WifiQuery));

    ScriptedSpeaker speaker(replies, silence);
    const int result = lte ? DeviceCommands::query_4g_device(speaker, speaker)
                           : DeviceCommands::query_wifi_device(speaker, speaker);

    // In the query's order, up to and including the first silent command.
    int expectedWrites = count;
    for (int i = 0; i < count; ++i) {
        if ((silence >> i) & 1) {
            expectedWrites = i + 1;
            break;
        }
    }
    FUZZ_CHECK(speaker.written().size() == expectedWrites);
    bool anyMarker = false;
    for (int i = 0; i < expectedWrites; ++i) {
        FUZZ_CHECK(speaker.written().at(i) == QByteArray(queries[i].bytes));
        if (!((silence >> i) & 1) && AtReply::cutAtNul(replies.value(i)).contains("+ok="))
            anyMarker = true;
    }
    const bool allAnswered = expectedWrites == count && !((silence >> (count - 1)) & 1);
    FUZZ_CHECK((result == 0) == (allAnswered && anyMarker));
    FUZZ_CHECK(result == 0 || result == -1);

    FUZZ_CHECK(speaker.status().size() == 1);
    FUZZ_CHECK(speaker.status().first().first == QStringLiteral("设备信息读取中"));
    FUZZ_CHECK(speaker.status().first().second);

    // Per command: what it reported, checked against its own reply.
    for (int i = 0; i < expectedWrites; ++i) {
        QList<ScriptedSpeaker::Reported> mine;
        for (const ScriptedSpeaker::Reported &r : speaker.values()) {
            if (r.command == i)
                mine << r;
        }
        const QByteArray raw = replies.value(i);
        const bool marked = !((silence >> i) & 1) && AtReply::cutAtNul(raw).contains("+ok=");
        if (!marked) {
            FUZZ_CHECK(mine.isEmpty());
            continue;
        }
        const QString after = afterMarker(raw);
        const DeviceCommands::DeviceQuery &query = queries[i];
        if (query.source == DeviceCommands::ValueSource::ReplyValue) {
            FUZZ_CHECK(mine.size() == 1);
            FUZZ_CHECK(mine.first().value == query.value);
            const QString &value = mine.first().text;
            FUZZ_CHECK(after.startsWith(value));
            // It ends at a line end or with the reply; a line end inside it
            // only when the text's first one comes before the marker.
            const QString rest = after.mid(value.size());
            FUZZ_CHECK(rest.isEmpty() || rest.startsWith(QLatin1String("\r\n")));
            const QString text = shownText(raw);
            if (value.contains(QLatin1String("\r\n")))
                FUZZ_CHECK(text.indexOf(QLatin1String("\r\n")) < text.indexOf(Marker));
            continue;
        }
        // "AT+INFO": device number, IMEI, ICCID, as many as the reply holds,
        // one after another from the marker on.
        static const DeviceValue InfoOrder[] = {DeviceValue::DeviceNumber, DeviceValue::Imei,
                                                DeviceValue::Iccid};
        FUZZ_CHECK(mine.size() >= 1 && mine.size() <= 3);
        QString joined;
        for (int f = 0; f < mine.size(); ++f) {
            FUZZ_CHECK(mine.at(f).value == InfoOrder[f]);
            FUZZ_CHECK(!mine.at(f).text.contains(QLatin1Char(',')));
            FUZZ_CHECK(!mine.at(f).text.contains(Marker));
            joined += (f ? QStringLiteral(",") : QString()) + mine.at(f).text;
        }
        FUZZ_CHECK(after.startsWith(joined));
        // Fewer than three only when the reply has no more fields.
        if (mine.size() < 3)
            FUZZ_CHECK(
                !after.left(after.indexOf(Marker)).mid(joined.size()).contains(QLatin1Char(',')));
    }
}

void checkUpdateReply(const QByteArray &raw)
{
    const DeviceCommands::UpdateAcceptance acceptance =
        DeviceCommands::updateAcceptance(AtReply(raw));
    const QByteArray cut = AtReply::cutAtNul(raw);
    FUZZ_CHECK(acceptance.accepted == cut.contains("+ok\r\n\r\n"));
    FUZZ_CHECK(acceptance.cAlreadySeen == (acceptance.accepted && cut.contains('C')));
    // Case matters: the same reply in capitals is never an acceptance.
    if (!cut.contains("+ok")) {
        FUZZ_CHECK(!acceptance.accepted);
        FUZZ_CHECK(!acceptance.cAlreadySeen);
    }
}

} // namespace

FUZZ_WITHOUT_DEBUG_LINES

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const quint8 flags = in.byte();
    const bool lte = flags & 0x80;
    // Mostly answered: a command is silent only when both its bits are set.
    const quint8 silence = quint8(flags & (flags >> 4) & 0x0F);
    QList<QByteArray> replies;
    for (int i = 0; i < 4; ++i)
        replies << in.piece();
    checkQuery(lte, replies, silence);
    checkUpdateReply(in.rest());
    return 0;
}
