#pragma once

#include "xmodemsender.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What the Xmodem sender needs from its owner: the serial primitives of the
// updater's worker, the operator's log, progress and the block size setting.
// The worker implements it on the real port; the tests on a scripted line.
class XmodemChannel
{
public:
    virtual ~XmodemChannel() = default;

    // Writes and flushes; on a closed port only a trace line is left.
    virtual void serial_write(const QByteArray &bytes) = 0;
    virtual void serial_write_byte(char byte) = 0;

    // Waits up to timeoutMs for data to arrive; once some has, keeps waiting
    // until the line has been quiet for a few milliseconds, or for timeoutMs
    // more at most. False on time-out.
    virtual bool wait_for_reply(int timeoutMs) = 0;

    // Takes every byte that is waiting; if none is, waits up to timeoutMs
    // for some to arrive first. Empty on time-out.
    virtual QByteArray serial_read_burst(quint16 timeoutMs) = 0;

    virtual QByteArray read_all() = 0;
    virtual void discard_input() = 0;

    // 0: 1024-byte blocks under STX; 1: 256-byte blocks under SOH. Read again
    // before every block, so it may change during a transfer.
    virtual quint8 blockSizeSelector() const = 0;

    // Milliseconds on a clock that never goes back; only differences count.
    // The sender measures the end of a transfer with it.
    virtual qint64 monotonicMs() const = 0;

    // True once the owner shuts down: the sender then cancels the transfer
    // (CAN to the receiver) instead of sending another block.
    virtual bool stopRequested() const { return false; }

    // The sender's waits. Set before a transfer starts, never during one.
    const Xmodem::Timeouts &xmodemTimeouts() const { return m_xmodemTimeouts; }
    void setXmodemTimeouts(const Xmodem::Timeouts &timeouts) { m_xmodemTimeouts = timeouts; }

    // A line for the operator's log pane.
    virtual void logForOperator(const QString &line) = 0;
    // Bytes acknowledged so far, counted in whole blocks.
    virtual void reportProgress(int acknowledged) = 0;

    // The first byte of the next burst, the rest of the burst being dropped;
    // -1 on time-out. Bytes 0x80 and above come out negative as well, which
    // the protocol code treats like a time-out.
    qint8 serial_read_byte(quint16 timeoutMs)
    {
        const QByteArray burst = serial_read_burst(timeoutMs);
        return burst.isEmpty() ? qint8(-1) : static_cast<qint8>(burst.at(0));
    }

private:
    Xmodem::Timeouts m_xmodemTimeouts;
};
