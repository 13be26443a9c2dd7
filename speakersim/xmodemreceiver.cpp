#include "xmodemreceiver.h"

#include "crc16.h"

#include <QTimer>

namespace {

// The device's own copy of the protocol bytes: it is the far end of the
// updater's sender and shares none of its code.
constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char CAN = 0x18;
constexpr char CRC_REQUEST = 'C';

constexpr int LargeBlockSize = 1024;
constexpr int BitsPerByte = 10; // start bit, 8 data bits, stop bit
// Input already dealt with is dropped from the buffer in steps, not byte by
// byte, so that a long stretch of noise costs linear time.
constexpr int CompactThreshold = 4096;

const QByteArray CancelPair("\x18\x18", 2);

} // namespace

XmodemReceiver::XmodemReceiver(QObject *parent)
    : QObject(parent), m_requestTimer(new QTimer(this)), m_partialTimer(new QTimer(this)),
      m_idleTimer(new QTimer(this)), m_ackTimer(new QTimer(this))
{
    m_partialTimer->setSingleShot(true);
    m_partialTimer->setInterval(PartialBlockTimeoutMs);
    m_idleTimer->setSingleShot(true);
    m_ackTimer->setSingleShot(true);
    m_ackTimer->setTimerType(Qt::PreciseTimer);
    connect(m_requestTimer, &QTimer::timeout, this, &XmodemReceiver::onRequestTimer);
    connect(m_partialTimer, &QTimer::timeout, this, &XmodemReceiver::onPartialTimeout);
    connect(m_idleTimer, &QTimer::timeout, this, [this] { finish(false); });
    connect(m_ackTimer, &QTimer::timeout, this, &XmodemReceiver::onAckTimer);
}

void XmodemReceiver::clearFaults()
{
    m_nakBlock = 0;
    m_loseAckBlock = 0;
    m_cancelBlock = 0;
    m_cancelAtEot = false;
    m_eotNaks = 0;
    m_eotAnswer = -1;
    m_neverSync = false;
}

void XmodemReceiver::begin(bool requestAlreadySent)
{
    stopAndDropInput();
    m_image.clear();
    m_expected = 1;
    m_blocksAccepted = 0;
    m_nakFired = false;
    m_loseAckFired = false;
    m_eotsSeen = 0;
    m_lineCarryUs = 0;
    m_phase = Phase::Requesting;
    m_active = true;
    m_requestsSent = 0;

    if (requestAlreadySent)
        m_requestsSent = 1;
    else
        onRequestTimer();
    m_requestTimer->start(m_requestIntervalMs);
}

void XmodemReceiver::onRequestTimer()
{
    if (!m_active || m_phase != Phase::Requesting) {
        m_requestTimer->stop();
        return;
    }
    if (m_requestsSent >= m_requestLimit) {
        finish(false);
        return;
    }
    ++m_requestsSent;
    if (!m_neverSync)
        sendNow(QByteArray(1, m_checksum ? NAK : CRC_REQUEST));
}

void XmodemReceiver::feed(const QByteArray &bytes)
{
    if (!m_active || bytes.isEmpty())
        return;
    m_input.append(bytes);
    if (m_phase == Phase::Receiving)
        m_idleTimer->start(m_idleTimeoutMs);
    process();
}

void XmodemReceiver::process()
{
    // While an ACK waits for the simulated line, later input waits too.
    while (m_active && !m_ackTimer->isActive()) {
        const int available = m_input.size() - m_inputStart;
        if (available <= 0)
            break;
        const char *front = m_input.constData() + m_inputStart;
        const char head = front[0];

        if (head == SOH || head == STX) {
            const int dataSize = head == STX ? LargeBlockSize : m_sohBlockSize;
            const int frameSize = 3 + dataSize + (m_checksum ? 1 : 2);
            if (available < frameSize) {
                if (!m_partialTimer->isActive())
                    m_partialTimer->start();
                break;
            }
            m_partialTimer->stop();
            m_inputStart += frameSize;
            handleBlock(front, dataSize, frameSize);
            continue;
        }
        if (head == CAN) {
            if (available < 2) {
                if (!m_partialTimer->isActive())
                    m_partialTimer->start();
                break;
            }
            m_partialTimer->stop();
            if (front[1] == CAN) {
                finish(false); // the sender gave up
                return;
            }
            skipNoise();
            continue;
        }
        // The sender writes EOT alone and then waits for the answer. An EOT
        // with more bytes behind it, or after noise since the last block, is
        // a byte of a block whose header was damaged on the line: taking it
        // would end the transfer with an image cut short.
        if (head == EOT && m_phase == Phase::Receiving && available == 1 && !m_noiseSinceBlock) {
            ++m_inputStart;
            if (handleEot())
                return;
            continue;
        }
        // Noise, or an EOT before any block: an empty image is no image.
        skipNoise();
    }

    if (m_inputStart >= m_input.size()) {
        m_input.clear();
        m_inputStart = 0;
    } else if (m_inputStart >= CompactThreshold) {
        m_input.remove(0, m_inputStart);
        m_inputStart = 0;
    }
}

void XmodemReceiver::skipNoise()
{
    ++m_inputStart;
    if (m_phase == Phase::Receiving)
        m_noiseSinceBlock = true;
}

bool XmodemReceiver::checkOk(const char *data, int dataSize, const char *check) const
{
    if (m_checksum) {
        quint8 sum = 0;
        for (int i = 0; i < dataSize; ++i)
            sum = quint8(sum + quint8(data[i]));
        return sum == quint8(check[0]);
    }
    const quint16 received = quint16(quint8(check[0]) << 8 | quint8(check[1]));
    return crc16Xmodem(data, dataSize) == received;
}

void XmodemReceiver::handleBlock(const char *frame, int dataSize, int frameSize)
{
    // A whole frame ends whatever noise came before it.
    m_noiseSinceBlock = false;
    const quint8 number = quint8(frame[1]);
    const quint8 complement = quint8(frame[2]);
    const char *data = frame + 3;
    if (quint8(number + complement) != 0xFF || !checkOk(data, dataSize, data + dataSize)) {
        // Whatever else is in the buffer belongs to the same damaged
        // stretch of line: drop it and have the block sent again.
        m_input.clear();
        m_inputStart = 0;
        sendNow(QByteArray(1, NAK));
        return;
    }

    if (m_phase == Phase::Requesting) {
        m_phase = Phase::Receiving;
        m_requestTimer->stop();
        m_idleTimer->start(m_idleTimeoutMs);
    }

    if (number == m_expected) {
        const int position = m_blocksAccepted + 1;
        if (position == m_cancelBlock) {
            sendNow(CancelPair);
            finish(false);
            return;
        }
        if (position == m_nakBlock && !m_nakFired) {
            m_nakFired = true;
            sendNow(QByteArray(1, NAK));
            return;
        }
        m_image.append(data, dataSize);
        ++m_expected;
        ++m_blocksAccepted;
        if (position == m_loseAckBlock && !m_loseAckFired) {
            m_loseAckFired = true;
            return;
        }
        acknowledge(frameSize);
        return;
    }
    // The sender missed our ACK and sent the last block again.
    if (m_blocksAccepted > 0 && number == quint8(m_expected - 1)) {
        acknowledge(frameSize);
        return;
    }
    // A block lost without anyone noticing: the image cannot be trusted.
    sendNow(CancelPair);
    finish(false);
}

bool XmodemReceiver::handleEot()
{
    ++m_eotsSeen;
    if (m_cancelAtEot) {
        sendNow(CancelPair);
        finish(false);
        return true;
    }
    if (m_eotAnswer >= 0) {
        sendNow(QByteArray(1, char(m_eotAnswer)));
        return false;
    }
    if (m_eotsSeen <= m_eotNaks) {
        sendNow(QByteArray(1, NAK));
        return false;
    }
    sendNow(QByteArray(1, ACK));
    finish(true);
    return true;
}

void XmodemReceiver::acknowledge(int frameSize)
{
    if (m_lineRate <= 0) {
        sendNow(QByteArray(1, ACK));
        return;
    }
    const qint64 wireUs = qint64(frameSize) * BitsPerByte * 1000000 / m_lineRate + m_lineCarryUs;
    m_lineCarryUs = wireUs % 1000;
    m_ackTimer->start(int(wireUs / 1000));
}

void XmodemReceiver::onAckTimer()
{
    if (!m_active)
        return;
    sendNow(QByteArray(1, ACK));
    process();
}

void XmodemReceiver::onPartialTimeout()
{
    if (!m_active)
        return;
    m_input.clear();
    m_inputStart = 0;
    m_noiseSinceBlock = false;
    if (m_phase == Phase::Receiving)
        sendNow(QByteArray(1, NAK));
}

void XmodemReceiver::sendNow(const QByteArray &bytes)
{
    if (m_writer)
        m_writer(bytes);
}

void XmodemReceiver::stopAndDropInput()
{
    m_noiseSinceBlock = false;
    m_requestTimer->stop();
    m_partialTimer->stop();
    m_idleTimer->stop();
    m_ackTimer->stop();
    m_input.clear();
    m_inputStart = 0;
}

void XmodemReceiver::finish(bool ok)
{
    m_active = false;
    stopAndDropInput();
    emit finished(ok, m_image);
}
