#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class QTimer;

// The simulated speaker's Xmodem receiver. It owns no port: the host passes
// it every byte received and gives it a function that writes to the line.
// Faults can be switched on to see how a sender copes with a difficult
// device; a fault fires at most once per transfer.
class XmodemReceiver : public QObject
{
    Q_OBJECT

public:
    using Writer = std::function<void(const QByteArray &)>;

    // Defaults: the speaker's behaviour.
    static constexpr int DefaultRequestIntervalMs = 1000;
    static constexpr int DefaultRequestLimit = 30;
    static constexpr int DefaultIdleTimeoutMs = 10000;
    static constexpr int DefaultSohBlockSize = 256;
    // A block whose rest has not arrived this long after its header is
    // dropped and answered with NAK.
    static constexpr int PartialBlockTimeoutMs = 1000;

    explicit XmodemReceiver(QObject *parent = nullptr);

    void setWriter(Writer writer) { m_writer = std::move(writer); }

    // Options, read at begin() and between blocks.
    // Asks with NAK for the 8-bit checksum instead of "C" for CRC-16.
    void setChecksumMode(bool checksum) { m_checksum = checksum; }
    bool checksumMode() const { return m_checksum; }
    // Data bytes of an SOH block: 256 for the speaker, 128 for standard
    // senders (which use SOH for short tails even when sending 1K blocks).
    void setSohBlockSize(int bytes) { m_sohBlockSize = bytes == 128 ? 128 : 256; }
    int sohBlockSize() const { return m_sohBlockSize; }
    // The request ("C" or NAK) is repeated at this interval until a block
    // arrives, at most limit times in all; then the transfer fails.
    void setRequestInterval(int ms) { m_requestIntervalMs = qMax(1, ms); }
    void setRequestLimit(int requests) { m_requestLimit = qMax(1, requests); }
    // Gives up when the sender stays quiet this long after the first block.
    void setIdleTimeout(int ms) { m_idleTimeoutMs = qMax(1, ms); }
    // Simulates a serial line of this speed: each ACK waits for the time the
    // block would have taken on the wire (10 bits per byte). 0: no delay.
    void setLineRate(int baud) { m_lineRate = qMax(0, baud); }

    // Faults; block is the 1-based position of a block in the transfer
    // (not its wrapping 8-bit number), 0 switches the fault off.
    void setNakBlockOnce(int block) { m_nakBlock = block; }
    void setLoseAckOnce(int block) { m_loseAckBlock = block; }
    void setCancelAtBlock(int block) { m_cancelBlock = block; }
    // Answers EOT with CAN CAN and keeps nothing: a speaker that refuses
    // the image once it has all of it.
    void setCancelAtEot(bool on) { m_cancelAtEot = on; }
    // Answers the first count EOTs of every transfer with NAK, then ACKs.
    void setEotNaks(int count) { m_eotNaks = qMax(0, count); }
    // Answers every EOT with this byte instead of ACK, and so never ends
    // the transfer (-1: off).
    void setEotAnswer(int byte) { m_eotAnswer = byte < 0 ? -1 : (byte & 0xFF); }
    // Never asks for a transfer: the sender hears nothing.
    void setNeverSync(bool on) { m_neverSync = on; }
    void clearFaults();

    // Enters receive mode with an empty image. requestAlreadySent: the
    // first "C" or NAK went out with the host's own reply, so the next one
    // is due after one interval.
    void begin(bool requestAlreadySent = false);
    void feed(const QByteArray &bytes);
    bool isActive() const { return m_active; }
    // The data fields received so far, padding included.
    QByteArray image() const { return m_image; }

signals:
    void finished(bool ok, const QByteArray &image);

private:
    enum class Phase
    {
        Requesting,
        Receiving
    };

    void process();
    // Drops the byte at the front of the input as noise.
    void skipNoise();
    // Handles a whole block frame at the front of the input.
    void handleBlock(const char *frame, int dataSize, int frameSize);
    // Answers an EOT; false while the transfer goes on.
    bool handleEot();
    bool checkOk(const char *data, int dataSize, const char *check) const;
    // ACK now, or once the block would have crossed the simulated line.
    void acknowledge(int frameSize);
    void sendNow(const QByteArray &bytes);
    void onRequestTimer();
    void onPartialTimeout();
    void onAckTimer();
    // Every timer stopped, pending input dropped: before a transfer and after.
    void stopAndDropInput();
    void finish(bool ok);

    Writer m_writer;

    bool m_checksum = false;
    int m_sohBlockSize = DefaultSohBlockSize;
    int m_requestIntervalMs = DefaultRequestIntervalMs;
    int m_requestLimit = DefaultRequestLimit;
    int m_idleTimeoutMs = DefaultIdleTimeoutMs;
    int m_lineRate = 0;

    int m_nakBlock = 0;
    int m_loseAckBlock = 0;
    int m_cancelBlock = 0;
    bool m_cancelAtEot = false;
    int m_eotNaks = 0;
    int m_eotAnswer = -1;
    int m_eotsSeen = 0;
    bool m_neverSync = false;
    bool m_nakFired = false;
    bool m_loseAckFired = false;

    bool m_active = false;
    Phase m_phase = Phase::Requesting;
    int m_requestsSent = 0;
    QByteArray m_input;
    int m_inputStart = 0; // bytes of m_input already dealt with
    // Noise was dropped since the last whole frame (or the last fresh start).
    bool m_noiseSinceBlock = false;
    QByteArray m_image;
    quint8 m_expected = 1;
    int m_blocksAccepted = 0;
    // The simulated line's remainder below one millisecond, carried over so
    // that rounding does not make the line faster or slower than its rate.
    qint64 m_lineCarryUs = 0;

    QTimer *m_requestTimer;
    QTimer *m_partialTimer;
    QTimer *m_idleTimer;
    QTimer *m_ackTimer;
};
