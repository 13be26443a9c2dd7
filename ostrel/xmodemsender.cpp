#include "xmodemsender.h"

#include "crc16.h"
#include "xmodemchannel.h"

#include <QLoggingCategory>

#include <cstring>
#include <limits>

namespace {

// Silent unless enabled with QT_LOGGING_RULES="ostrel.xmodem.debug=true":
// several lines per block would flood the debug output of a long transfer.
Q_LOGGING_CATEGORY(lcXmodem, "ostrel.xmodem", QtInfoMsg)

using namespace Xmodem;

enum class Variant
{
    Crc,
    Checksum
};

void writeCancel(XmodemChannel &channel)
{
    for (int i = 0; i < 3; ++i)
        channel.serial_write_byte(CAN);
}

// The owner is shutting down: the receiver is told, so that it does not
// wait out its own time-outs for blocks that never come.
int stop(XmodemChannel &channel)
{
    qCDebug(lcXmodem) << "stopped by owner";
    writeCancel(channel);
    return Stopped;
}

// After a CAN, the receiver cancels only if the next byte is CAN too. It
// may have come in the same burst (most receivers write their CANs in one
// go) or may still be on its way.
bool cancelConfirmed(XmodemChannel &channel, const QByteArray &burst)
{
    if (burst.size() > 1)
        return burst.at(1) == CAN;
    return channel.serial_read_byte(quint16(channel.xmodemTimeouts().cancelConfirmWaitMs)) == CAN;
}

// 0: synchronised (variant set); otherwise the result to return.
int synchronise(XmodemChannel &channel, bool cAlreadySeen, Variant &variant)
{
    if (cAlreadySeen) {
        qCDebug(lcXmodem) << "xmodem recv init = \"C\"";
        variant = Variant::Crc;
        return Ok;
    }
    for (int attempt = 0; attempt < SyncAttempts; ++attempt) {
        if (channel.stopRequested())
            return stop(channel);
        qCDebug(lcXmodem) << "sync try=" << attempt;
        const QByteArray burst =
            channel.serial_read_burst(quint16(channel.xmodemTimeouts().syncWaitMs));
        const qint8 first = burst.isEmpty() ? qint8(-1) : static_cast<qint8>(burst.at(0));
        if (first < 0)
            continue;
        if (first == CAN) {
            if (cancelConfirmed(channel, burst)) {
                channel.serial_write_byte(ACK);
                channel.discard_input();
                qCDebug(lcXmodem) << "canceled by remote";
                return Refused;
            }
            continue;
        }
        if (first == CRC_REQUEST) {
            qCDebug(lcXmodem) << "xmodem recv init = \"C\"";
            variant = Variant::Crc;
            return Ok;
        }
        if (first == NAK) {
            variant = Variant::Checksum;
            return Ok;
        }
        qCDebug(lcXmodem) << "xmodem recv init =" << int(first);
    }
    writeCancel(channel);
    channel.discard_input();
    channel.logForOperator(QStringLiteral("xmodem no sync detected, fail"));
    return NoSync;
}

// Builds one block (header, number, complement, data field padded with
// PAD, check) from the image bytes at data; returns its length on the wire.
int buildFrame(char *frame, const char *data, qint64 remaining, int blockSize, quint8 number,
               Variant variant)
{
    frame[0] = blockSize == LargeBlockSize ? STX : SOH;
    frame[1] = static_cast<char>(number);
    frame[2] = static_cast<char>(0xFF - number);
    char *field = frame + 3;
    if (remaining > blockSize) {
        std::memcpy(field, data, blockSize);
    } else {
        std::memset(field, PAD, blockSize);
        if (remaining > 0)
            std::memcpy(field, data, size_t(remaining));
    }
    int length = 3 + blockSize;
    if (variant == Variant::Crc) {
        const quint16 crc = crc16Xmodem(field, blockSize);
        frame[length++] = static_cast<char>(crc >> 8);
        frame[length++] = static_cast<char>(crc & 0xFF);
    } else {
        quint8 sum = 0;
        for (int i = 0; i < blockSize; ++i)
            sum = static_cast<quint8>(sum + static_cast<quint8>(field[i]));
        frame[length++] = static_cast<char>(sum);
    }
    return length;
}

} // namespace

int xmodem_send(XmodemChannel &channel, const char *data, qint32 length, bool c_already_seen)
{
    channel.logForOperator(QStringLiteral("Send Image File length = %1").arg(length));
    channel.logForOperator(QStringLiteral("wait for sync signal..."));

    Variant variant = Variant::Crc;
    const int synced = synchronise(channel, c_already_seen, variant);
    if (synced != Ok)
        return synced;

    quint8 number = 1;
    // 64 bits: the offset runs one block past the end of the image.
    qint64 offset = 0;
    int reportCounter = 0;
    char frame[MaxFrameSize];
    // When the first EOT went out; -1 before.
    qint64 firstEotAt = -1;

    for (;;) {
        const int blockSize = channel.blockSizeSelector() == 1 ? SmallBlockSize : LargeBlockSize;
        qCDebug(lcXmodem) << "packetno" << number;
        const qint64 remaining = qint64(length) - offset;

        if (remaining < 0) {
            // The repeats share the first EOT's wait: a receiver that
            // answers every EOT with NUL or NAK cannot hold the sender for ever,
            // while an occasional one still gets its repeat.
            if (firstEotAt < 0)
                firstEotAt = channel.monotonicMs();
            const qint64 waitMs =
                channel.xmodemTimeouts().eotReplyWaitMs - (channel.monotonicMs() - firstEotAt);
            if (waitMs <= 0) {
                qCDebug(lcXmodem) << "Err1";
                return EotNotAcknowledged;
            }
            channel.serial_write_byte(EOT);
            if (!channel.wait_for_reply(int(waitMs))) {
                qCDebug(lcXmodem) << "Err1";
                return EotNotAcknowledged;
            }
            // Only the receiver's ACK says it has closed and kept the
            // image. A CAN is its refusal: one is enough here, as there
            // is no block left to resend, and noise taken for a refusal
            // costs no more than a repeated update. NAK (a receiver that
            // wants EOT twice), NUL and noise get another EOT.
            const QByteArray reply = channel.read_all();
            const char answer = reply.isEmpty() ? '\0' : reply.at(0);
            if (answer == ACK)
                return Ok;
            if (answer == CAN) {
                qCDebug(lcXmodem) << "EOT refused by remote";
                channel.serial_write_byte(ACK);
                return Refused;
            }
            continue;
        }

        const int frameLength =
            buildFrame(frame, data + offset, remaining, blockSize, number, variant);
        const QByteArray wire = QByteArray::fromRawData(frame, frameLength);

        for (int attempt = 0;;) {
            if (channel.stopRequested())
                return stop(channel);
            channel.serial_write(wire);
            qCDebug(lcXmodem) << "Start to receive";
            const QByteArray burst =
                channel.serial_read_burst(quint16(channel.xmodemTimeouts().ackWaitMs));
            const qint8 answer = burst.isEmpty() ? qint8(-1) : static_cast<qint8>(burst.at(0));
            if (answer == ACK) {
                qCDebug(lcXmodem) << "ACK Got!";
                break;
            }
            if (answer == CAN && cancelConfirmed(channel, burst)) {
                channel.serial_write_byte(ACK);
                return Refused;
            }
            if (++attempt >= BlockAttempts) {
                writeCancel(channel);
                return NotAcknowledged;
            }
            qCDebug(lcXmodem) << "Retry for" << attempt;
        }

        ++number;
        offset += blockSize;
        ++reportCounter;
        qCDebug(lcXmodem) << "current_report_step:" << reportCounter
                          << ",report_step:" << ReportStep;
        channel.reportProgress(int(qMin<qint64>(offset, std::numeric_limits<int>::max())));
        if (reportCounter >= ReportStep)
            reportCounter = 0;
        qCDebug(lcXmodem) << "Current=" << offset << "All=" << length;
    }
}
