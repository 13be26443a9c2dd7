// The updater's Xmodem sender against a scripted receiver that answers
// anything, on a clock that only moves when the sender waits. Whatever the
// receiver does, and whether its script ends (then silence) or repeats for
// ever, the sender returns one of its codes within its time bound, every
// block it writes is well formed and carries the right part of the image,
// success means every byte was acknowledged and the receiver's answer to
// the last EOT was ACK, and a receiver that cancelled is reported as a
// refusal.
#include "crc16.h"
#include "fuzzinput.h"
#include "xmodemchannel.h"
#include "xmodemsender.h"

namespace {

using namespace Xmodem;

// Time a burst takes to arrive, and the quiet that ends it.
constexpr int BurstMs = 1;

class ScriptedReceiver : public XmodemChannel
{
public:
    enum class Ending
    {
        Silence,
        RepeatAll,
        RepeatLast,
    };

    ScriptedReceiver(const QByteArray &script, Ending ending, quint8 selectorMode,
                     const QByteArray &image)
        : m_script(script), m_ending(ending), m_selectorMode(selectorMode), m_image(image)
    {
    }

    void serial_write(const QByteArray &bytes) override { checkBlock(bytes); }
    void serial_write_byte(char byte) override
    {
        m_singles += byte;
        if (byte == EOT)
            m_eotSent = true;
    }
    bool wait_for_reply(int timeoutMs) override
    {
        if (!m_pending.isEmpty())
            return true;
        m_pending = nextAnswer(timeoutMs);
        return !m_pending.isEmpty();
    }
    QByteArray serial_read_burst(quint16 timeoutMs) override
    {
        if (m_pending.isEmpty())
            m_pending = nextAnswer(timeoutMs);
        const QByteArray out = m_pending;
        m_pending.clear();
        takeVariant(out);
        return out;
    }
    QByteArray read_all() override
    {
        const QByteArray out = m_pending;
        m_pending.clear();
        // Only the answer to EOT is read this way.
        if (m_eotSent)
            m_eotAnswer = out.isEmpty() ? '\0' : out.at(0);
        return out;
    }
    void discard_input() override { m_pending.clear(); }
    quint8 blockSizeSelector() const override
    {
        ++m_selectorReads;
        switch (m_selectorMode % 3) {
        case 0:
            return 0;
        case 1:
            return 1;
        default:
            return quint8(m_selectorReads % 2);
        }
    }
    qint64 monotonicMs() const override { return m_now; }
    void logForOperator(const QString &) override {}
    void reportProgress(int acknowledged) override
    {
        FUZZ_CHECK(acknowledged > m_acknowledged);
        FUZZ_CHECK(acknowledged - m_acknowledged == m_lastBlockSize);
        m_acknowledged = acknowledged;
        ++m_blocksAcknowledged;
    }

    qint64 now() const { return m_now; }
    int acknowledged() const { return m_acknowledged; }
    const QByteArray &singles() const { return m_singles; }
    bool eotSent() const { return m_eotSent; }
    char eotAnswer() const { return m_eotAnswer; }
    void setCrcAlreadySeen() { m_crcAlreadySeen = true; }

private:
    // The next step of the script: silence for the whole wait, or a burst
    // drawn mostly from the protocol's own bytes. At the script's end the
    // receiver falls silent, starts the script again, or gives its last
    // answer for ever.
    QByteArray nextAnswer(int timeoutMs)
    {
        if (m_pos >= m_script.size()) {
            if (m_ending == Ending::RepeatLast && m_lastStep >= 0) {
                m_pos = m_lastStep;
            } else if (m_ending == Ending::RepeatAll && !m_script.isEmpty()) {
                m_pos = 0;
            } else {
                m_now += timeoutMs;
                return QByteArray();
            }
        }
        m_lastStep = m_pos;
        const quint8 step = quint8(m_script.at(m_pos++));
        if (step < 0x30) {
            m_now += timeoutMs;
            return QByteArray();
        }
        static const char Palette[] = {ACK, ACK, ACK, NAK, CRC_REQUEST, CAN, '\0'};
        QByteArray burst;
        const int length = 1 + (step & 3);
        for (int i = 0; i < length && m_pos < m_script.size(); ++i) {
            const quint8 b = quint8(m_script.at(m_pos++));
            burst += b < 7 * 32 ? Palette[b / 32] : char(b);
        }
        if (burst.isEmpty())
            burst += ACK;
        m_now += BurstMs;
        return burst;
    }

    // The sender picks its variant from the last burst it read before the
    // first block (a "C" that only failed to confirm a CAN does not count).
    void takeVariant(const QByteArray &burst)
    {
        if (!m_variantFixed)
            m_lastFirst = burst.isEmpty() ? '\0' : burst.at(0);
    }

    void checkBlock(const QByteArray &frame)
    {
        FUZZ_CHECK(!m_eotSent);
        if (!m_variantFixed) {
            m_variant = m_crcAlreadySeen ? CRC_REQUEST : m_lastFirst;
            m_variantFixed = true;
        }
        FUZZ_CHECK(m_variant == CRC_REQUEST || m_variant == NAK);
        FUZZ_CHECK(frame.size() >= 3);
        const int blockSize = frame.at(0) == STX ? LargeBlockSize : SmallBlockSize;
        FUZZ_CHECK(frame.at(0) == STX || frame.at(0) == SOH);
        const bool crc = m_variant == CRC_REQUEST;
        FUZZ_CHECK(frame.size() == 3 + blockSize + (crc ? 2 : 1));
        const quint8 number = quint8(frame.at(1));
        FUZZ_CHECK(number == quint8(m_blocksAcknowledged + 1));
        FUZZ_CHECK(quint8(frame.at(2)) == quint8(0xFF - number));
        const QByteArray field = frame.mid(3, blockSize);
        QByteArray expected = m_image.mid(m_acknowledged, blockSize);
        FUZZ_CHECK(m_acknowledged <= m_image.size());
        expected += QByteArray(blockSize - expected.size(), PAD);
        FUZZ_CHECK(field == expected);
        if (crc) {
            const quint16 sum = crc16Xmodem(field);
            FUZZ_CHECK(quint8(frame.at(3 + blockSize)) == sum >> 8);
            FUZZ_CHECK(quint8(frame.at(4 + blockSize)) == (sum & 0xFF));
        } else {
            quint8 sum = 0;
            for (const char c : field)
                sum = quint8(sum + quint8(c));
            FUZZ_CHECK(quint8(frame.at(3 + blockSize)) == sum);
        }
        m_lastBlockSize = blockSize;
    }

    QByteArray m_script;
    int m_pos = 0;
    int m_lastStep = -1;
    Ending m_ending;
    quint8 m_selectorMode;
    mutable int m_selectorReads = 0;
    QByteArray m_image;
    QByteArray m_pending;
    QByteArray m_singles;
    qint64 m_now = 0;
    char m_variant = 0;
    char m_lastFirst = 0;
    bool m_variantFixed = false;
    bool m_crcAlreadySeen = false;
    bool m_eotSent = false;
    char m_eotAnswer = '\0';
    int m_acknowledged = 0;
    int m_blocksAcknowledged = 0;
    int m_lastBlockSize = 0;
};

} // namespace

FUZZ_WITHOUT_DEBUG_LINES

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const quint8 flags = in.byte();
    const int length = (in.byte() << 8 | in.byte()) % 6000;
    QByteArray image(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        image[i] = char((i * 131 + flags) >> 3);

    const bool cAlreadySeen = flags & 1;
    const auto ending = ScriptedReceiver::Ending((flags >> 1) % 3);
    ScriptedReceiver receiver(in.rest(), ending, quint8(flags >> 3), image);
    if (cAlreadySeen)
        receiver.setCrcAlreadySeen();
    const int result = xmodem_send(receiver, image.constData(), length, cAlreadySeen);

    FUZZ_CHECK(result == Ok || result == EotNotAcknowledged || result == NoSync ||
               result == NotAcknowledged || result == Refused);
    // The longest the routine may take: every sync attempt, every attempt
    // of every block (the smallest blocks), each with its wait for a cancel
    // confirmation, then the wait after EOT.
    const qint64 blocks = length / SmallBlockSize + 1;
    const qint64 bound = SyncAttempts * qint64(SyncWaitMs + CancelConfirmWaitMs) +
                         blocks * BlockAttempts * qint64(AckWaitMs + CancelConfirmWaitMs) +
                         EotReplyWaitMs + BurstMs;
    FUZZ_CHECK(receiver.now() <= bound);

    const QByteArray cancel(3, CAN);
    if (result == Ok) {
        FUZZ_CHECK(receiver.eotSent());
        FUZZ_CHECK(receiver.eotAnswer() == ACK);
        FUZZ_CHECK(receiver.acknowledged() > length);
    } else if (result == Refused) {
        // The receiver's cancel is answered with one ACK.
        FUZZ_CHECK(receiver.singles().endsWith(ACK));
    } else if (result == EotNotAcknowledged) {
        FUZZ_CHECK(receiver.eotSent());
        FUZZ_CHECK(receiver.eotAnswer() != ACK && receiver.eotAnswer() != CAN);
    } else if (result == NoSync || result == NotAcknowledged) {
        FUZZ_CHECK(receiver.singles().endsWith(cancel));
    }
    if (result == NoSync)
        FUZZ_CHECK(receiver.acknowledged() == 0);
    return 0;
}
