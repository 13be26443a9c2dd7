/*
 * Simulates a speaker behind a pseudo-terminal. start opens the master side and keeps a raw-mode
 * descriptor on the terminal side; plugIn also registers the port with VirtualPorts, and stop
 * undoes both. Bytes read from the master pass through m_lineIn and are split into lines for
 * handleLine and answer. Once an update command arrives, they go to the XmodemReceiver instead,
 * until its finished signal. Every outgoing byte, replies and receiver output alike, goes through
 * writeRaw and m_lineOut. sendReply queues replies as pieces with gaps, and sendPieces releases
 * them on the single-shot piece timer.
 */
#include "speakersim.h"
#include "speakermodels.h"

#include "crc16.h"
#include "virtualports.h"
#include "xmodemreceiver.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QVector>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QByteArray ReplyEnd = "\r\n\r\n";
const QByteArray OkReply = "+ok\r\n\r\n";
const QByteArray ErrReply = "+ERR\r\n\r\n";
// The reply sent in place of every answer under Fault::NoOk.
const QByteArray NotOkReply = "OK\r\n";
// The salt word appended to the "AT+MQTT=" check string; never sent.
const QByteArray MqttSalt = "qelmorin";
const QByteArray MqttSeparator = "<+>";
// The number of values an MQTT write carries before its check code.
constexpr int MqttValueCount = 10;
// A line longer than this without a line feed is garbage; drop it.
constexpr int MaxLineLength = 4096;
// Time between the update command's reply and the receiver's first request,
// so the request does not share the reply's burst.
constexpr int XmodemStartDelayMs = 200;
// Under Fault::Babble, noise is written every 20 ms until the next command arrives.
constexpr int BabbleIntervalMs = 20;
constexpr quint32 DefaultLineSeed = 1;
// Mixed into the seed of the speaker's own direction, so that the two
// directions never draw the same sequence.
constexpr quint32 OutSeedMix = 0x9E3779B9u;

// Write commands that store a profile, read back by the bare command.
const QList<QByteArray> ProfileCommands = {"ALISOCK",   "TXSOCK", "USERMQTT",
                                           "MICROMQTT", "TCPCFG", "DEFMQTT"};

// For example, okWith("V1.2.7") gives "+ok=V1.2.7\r\n\r\n".
QByteArray okWith(const QByteArray &payload)
{
    return "+ok=" + payload + ReplyEnd;
}

} // namespace

// The two directions are seeded as setLineSeed(DefaultLineSeed) would seed them, so a run without
// --seed behaves like --seed 1.
SpeakerSim::SpeakerSim(Model model, QObject *parent)
    : QObject(parent), m_model(model), m_pieceTimer(new QTimer(this)), m_lineIn(DefaultLineSeed),
      m_lineOut(DefaultLineSeed ^ OutSeedMix), m_xmodem(new XmodemReceiver(this))
{
    m_deviceNumber = QStringLiteral("SMS9923114990");
    m_imei = QStringLiteral("866580896712340");
    m_iccid = QStringLiteral("89860321245678901236");
    m_imsi = QStringLiteral("460011234567890");
    m_mac = QStringLiteral("1C:2B:3A:4D:5E:6F");
    m_firmwareVersion = QStringLiteral("V1.2.7");
    m_audioVersion = QStringLiteral("A2.0.3");

    m_pieceTimer->setSingleShot(true);
    m_babbleTimer = new QTimer(this);
    m_babbleTimer->setInterval(BabbleIntervalMs);
    // The noise goes through writeRaw, so outgoing line faults apply to it as well.
    connect(m_babbleTimer, &QTimer::timeout, this, [this] { writeRaw("\x7f~noise~"); });
    connect(m_pieceTimer, &QTimer::timeout, this, &SpeakerSim::sendPieces);

    // The receiver's requests and ACKs go through writeRaw like replies do, so they also meet the
    // outgoing line faults.
    m_xmodem->setWriter([this](const QByteArray &bytes) { writeRaw(bytes); });
    // Clearing m_receivingImage sends later input back to line parsing. m_firmwareUpdate was set
    // by the update command: true for FOTA, false for XUPDATE.
    connect(m_xmodem, &XmodemReceiver::finished, this, [this](bool ok, const QByteArray &image) {
        m_receivingImage = false;
        if (ok) {
            m_lastImage = image;
            emit imageReceived(image, m_firmwareUpdate);
        } else {
            emit imageFailed();
        }
    });
}

SpeakerSim::~SpeakerSim()
{
    stop();
}

bool SpeakerSim::start()
{
    // Calling start again while the terminal is open keeps the open terminal.
    if (isRunning())
        return true;
    // The master is non-blocking, so onReadable's read loop ends when no data is left instead of
    // blocking, and writeRaw gives up when the queue is full.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Every failure path calls stop() to close whatever was already opened and leave m_master at
    // -1.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        m_error = QString::fromLocal8Bit(::strerror(errno));
        stop();
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        m_error = QString::fromLocal8Bit(::strerror(errno));
        stop();
        return false;
    }
    m_ptyPath = QString::fromLocal8Bit(name);
    if (!m_linkPath.isEmpty()) {
        // An existing file at the link path is removed first, because QFile::link does not replace
        // an existing file.
        QFile::remove(m_linkPath);
        if (!QFile::link(m_ptyPath, m_linkPath)) {
            m_error = QStringLiteral("cannot link %1 to %2").arg(m_linkPath, m_ptyPath);
            stop();
            return false;
        }
    }

    // Keep one descriptor of the terminal side open for the life of the
    // simulator: without it every close by a tool would hang up the master.
    // Raw mode from the start, so that a tool closing the port restores raw
    // mode and nothing is ever echoed back.
    m_slaveKeepAlive = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slaveKeepAlive < 0) {
        m_error = QString::fromLocal8Bit(::strerror(errno));
        stop();
        return false;
    }
    termios tio{};
    if (::tcgetattr(m_slaveKeepAlive, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slaveKeepAlive, TCSANOW, &tio);
    }

    // Reads from the master are driven by the event loop through this notifier.
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SpeakerSim::onReadable);
    return true;
}

bool SpeakerSim::plugIn(const QString &modelName)
{
    VirtualPortEntry entry;
    // The port name is not known until the terminal is open, so this first call only checks the
    // model name, with a placeholder port name, before anything is opened.
    if (!SpeakerModels::entryFor(modelName, QStringLiteral("/dev/null"), &entry)) {
        m_error = QStringLiteral("unknown speaker model \"%1\"").arg(modelName);
        return false;
    }
    m_modelName = modelName;
    m_model = SpeakerModels::isLte(modelName) ? Model::Lte : Model::Wifi;
    if (!start())
        return false;
    // This call cannot fail: the model was checked above, and portName() is not empty once start
    // has succeeded.
    SpeakerModels::entryFor(modelName, portName(), &entry);
    QString error;
    if (!VirtualPorts::registerPort(entry, &error)) {
        m_error = error;
        stop();
        return false;
    }
    // m_registered makes stop() unregister only a port that this object registered.
    m_registered = true;
    return true;
}

void SpeakerSim::unplug()
{
    stop();
}

void SpeakerSim::stop()
{
    if (m_registered) {
        VirtualPorts::unregisterPort(portName());
        m_registered = false;
    }
    // The link is removed only while the master is open, so a second stop() does not touch the
    // path.
    if (!m_linkPath.isEmpty() && m_master >= 0)
        QFile::remove(m_linkPath);
    // The notifier is deleted before its descriptor is closed, so it never watches a closed
    // descriptor.
    delete m_notifier;
    m_notifier = nullptr;
    m_pieceTimer->stop();
    m_babbleTimer->stop();
    // Queued pieces and half-read lines are dropped, so a replug starts with no bytes left from
    // the old connection.
    m_pendingPieces.clear();
    m_pendingGaps.clear();
    m_lineBuffer.clear();
    if (m_slaveKeepAlive >= 0)
        ::close(m_slaveKeepAlive);
    m_slaveKeepAlive = -1;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

bool SpeakerSim::isRunning() const
{
    return m_master >= 0;
}

QString SpeakerSim::portName() const
{
    return m_linkPath.isEmpty() ? m_ptyPath : m_linkPath;
}

QString SpeakerSim::errorString() const
{
    return m_error;
}

void SpeakerSim::onReadable()
{
    char buf[4096];
    QByteArray in;
    // Drains everything available. A read of 0, or an error other than EINTR (such as EAGAIN on
    // the non-blocking master), ends the loop.
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            in.append(buf, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    in = m_lineIn.apply(in);
    // The line faults may drop every byte of the batch, and then there is nothing to handle.
    if (in.isEmpty())
        return;

    if (m_receivingImage) {
        m_xmodem->feed(in);
        return;
    }

    m_lineBuffer += in;
    int end;
    // For example, a buffer holding "AT+LVER\r\nAT+SV" handles "AT+LVER\r\n" and keeps "AT+SV"
    // until the rest arrives.
    while ((end = m_lineBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_lineBuffer.left(end + 1);
        m_lineBuffer.remove(0, end + 1);
        handleLine(line);
        // handleLine sets m_receivingImage on an update command, so the remaining lines are not
        // parsed as commands.
        if (m_receivingImage) {
            // Whatever followed the update command belongs to the transfer.
            if (!m_lineBuffer.isEmpty())
                m_xmodem->feed(m_lineBuffer);
            m_lineBuffer.clear();
            return;
        }
    }
    // Stops a stream that never contains a line feed from growing the buffer without limit.
    if (m_lineBuffer.size() > MaxLineLength)
        m_lineBuffer.clear();
}

void SpeakerSim::handleLine(const QByteArray &line)
{
    // Only AT commands are answered; noise on the line is ignored.
    const int at = line.indexOf("AT+");
    if (at < 0)
        return;
    // The command starts at "AT+", so noise before it on the same line is skipped; the line ending
    // stays in the command.
    const QByteArray command = line.mid(at);
    m_commands.append(command);
    // Every command ends any babble, including one that Fault::Babble restarts below.
    m_babbleTimer->stop();
    emit commandReceived(command);

    QByteArray reply = answer(command);
    // A null reply means answer() has already sent its own reply, as for update commands, so the
    // reply fault does not apply to it.
    if (reply.isNull())
        return;
    switch (m_fault) {
    case Fault::None:
        break;
    case Fault::Silent:
        return;
    case Fault::NoOk:
        reply = NotOkReply;
        break;
    case Fault::Error:
        reply = ErrReply;
        break;
    case Fault::NulInReply:
        // Prepends a CR, an LF and a NUL byte, three bytes in all, before the real reply.
        reply.prepend(QByteArray("\r\n\0", 3));
        break;
    case Fault::Babble:
        m_babbleTimer->start();
        break;
    }
    sendReply(reply);
}

QByteArray SpeakerSim::answer(const QByteArray &command)
{
    // Strip the line ending: "\r\n" for most commands, "\n" alone for the
    // 4G info query and the profile writes.
    QByteArray body = command;
    while (body.endsWith('\n') || body.endsWith('\r'))
        body.chop(1);
    // For example, "AT+DEVSN=X\r\n" leaves "DEVSN=X", which splits into the name "DEVSN" and the
    // args "X".
    body.remove(0, 3); // "AT+"

    const int eq = body.indexOf('=');
    const QByteArray name = eq < 0 ? body : body.left(eq);
    const QByteArray args = eq < 0 ? QByteArray() : body.mid(eq + 1);
    // Only the presence of '=' makes a write, so "AT+LVER=" gets ErrReply from the final return.
    const bool isWrite = eq >= 0;
    const bool lte = m_model == Model::Lte;

    if (name == "INFO" && !isWrite) {
        if (!lte)
            return ErrReply;
        return okWith(m_deviceNumber.toLatin1() + ',' + m_imei.toLatin1() + ',' +
                      m_iccid.toLatin1() + ',' + m_imsi.toLatin1());
    }
    if (name == "WSMAC" && !isWrite)
        return lte ? ErrReply : okWith(m_mac.toLatin1());
    if (name == "LVER" && !isWrite)
        return okWith(m_firmwareVersion.toLatin1());
    if (name == "SVER" && !isWrite)
        return okWith(m_audioVersion.toLatin1());
    if (name == "DEVSN") {
        if (!isWrite)
            return okWith(m_deviceNumber.toLatin1());
        m_deviceNumber = QString::fromLatin1(args);
        return OkReply;
    }
    if (name == "PLAYALL" && !isWrite)
        return OkReply;
    if (name == "RELD" && !isWrite) {
        // Clears every stored profile, the MQTT one included.
        m_profiles.clear();
        return OkReply;
    }
    if (name == "MQTT") {
        if (!isWrite) {
            QByteArray stored = m_profiles.value("MQTT");
            if (stored.isNull())
                stored = QByteArrayList(QVector<QByteArray>(MqttValueCount).toList())
                             .join(MqttSeparator);
            return okWith(stored);
        }
        // Ten values, each followed by "<+>", then the check code: CRC-16 of
        // the values run together with the salt word.
        QByteArrayList values;
        QByteArray rest = args;
        // For example, "a<+>b<+>…<+>j<+>12345" yields the ten values a to j and leaves "12345" as
        // the check code. Fewer than ten separators gives ErrReply.
        for (int i = 0; i < MqttValueCount; ++i) {
            const int sep = rest.indexOf(MqttSeparator);
            if (sep < 0)
                return ErrReply;
            values << rest.left(sep);
            rest.remove(0, sep + MqttSeparator.size());
        }
        bool ok = false;
        const uint code = rest.toUInt(&ok);
        // The check code must be decimal and at most 0xFFFF. It is computed over the values joined
        // with no separator, followed by the salt.
        if (!ok || code > 0xFFFF || crc16Xmodem(values.join() + MqttSalt) != code)
            return ErrReply;
        // The stored profile keeps the values joined by separators, without the check code, and
        // may be altered by stored().
        m_profiles["MQTT"] = stored(values.join(MqttSeparator));
        return OkReply;
    }
    if (ProfileCommands.contains(name)) {
        if (!isWrite)
            return okWith(m_profiles.value(name));
        m_profiles[name] = stored(args);
        return OkReply;
    }
    if ((name == "FOTA" || name == "XUPDATE") && !isWrite) {
        m_firmwareUpdate = name == "FOTA";
        // Set before returning, so onReadable hands the rest of the buffer and all later input to
        // the receiver.
        m_receivingImage = true;
        if (m_cAfterUpdateReply) {
            // With "C" already sent as part of the reply, the receiver is started at once with
            // begin(true).
            sendReply(OkReply + 'C');
            m_xmodem->begin(true);
        } else {
            sendReply(OkReply);
            QTimer::singleShot(XmodemStartDelayMs, this, [this] {
                // Skipped if m_receivingImage was cleared in the meantime.
                if (m_receivingImage)
                    m_xmodem->begin(false);
            });
        }
        return QByteArray(); // already answered
    }
    return ErrReply;
}

void SpeakerSim::setAlteredStores(int count, int offset)
{
    // A negative count is treated as 0, which means off.
    m_alteredStores = qMax(0, count);
    m_alteredOffset = offset;
}

QByteArray SpeakerSim::stored(const QByteArray &params)
{
    if (m_alteredStores <= 0)
        return params;
    --m_alteredStores;
    // A negative offset counts from the end: -1 on 3 bytes alters index 2.
    const int at = m_alteredOffset < 0 ? params.size() + m_alteredOffset : m_alteredOffset;
    // An offset outside the data leaves the value unchanged but still uses up one altered store.
    if (at < 0 || at >= params.size())
        return params;
    QByteArray altered = params;
    // One bit flipped, as a single bad bit in the store would.
    altered[at] = char(altered.at(at) ^ 0x01);
    return altered;
}

void SpeakerSim::sendReply(const QByteArray &reply)
{
    // Split into pieces: one per gap plus one, as even as the length allows.
    const int pieces = qMin(reply.size(), m_burstGaps.size() + 1);
    QList<QByteArray> parts;
    int from = 0;
    for (int i = 0; i < pieces; ++i) {
        // The product is taken in 64 bits so that size times (i + 1) cannot overflow int.
        const int to = int(qint64(reply.size()) * (i + 1) / pieces);
        parts << reply.mid(from, to - from);
        from = to;
    }
    if (parts.isEmpty())
        return;
    QList<int> gaps = m_burstGaps.mid(0, parts.size() - 1);
    // The first piece waits for the reply delay, and each later piece waits for its gap.
    gaps.prepend(m_replyDelayMs);
    // Appended to the queue, so a reply made while earlier pieces are still pending goes out after
    // them, in order.
    m_pendingPieces += parts;
    m_pendingGaps += gaps;
    // While the timer runs, its timeout continues the queue, so sendPieces is only started here
    // when the timer is idle.
    if (!m_pieceTimer->isActive())
        sendPieces();
}

void SpeakerSim::sendPieces()
{
    while (!m_pendingPieces.isEmpty()) {
        const int gap = m_pendingGaps.first();
        if (gap > 0) {
            // The gap is set to zero before the timer starts, so that when it fires the loop
            // writes this piece instead of waiting again.
            m_pendingGaps.first() = 0;
            m_pieceTimer->start(gap);
            return;
        }
        m_pendingGaps.removeFirst();
        writeRaw(m_pendingPieces.takeFirst());
    }
}

void SpeakerSim::setLineFaults(Direction direction, const LineFaults::Rates &rates)
{
    (direction == Direction::ToSpeaker ? m_lineIn : m_lineOut).setRates(rates);
}

LineFaults::Rates SpeakerSim::lineFaults(Direction direction) const
{
    return lineStats(direction).rates();
}

void SpeakerSim::setLineSeed(quint32 seed)
{
    m_lineIn.reseed(seed);
    // Both seeds come from one value, and OutSeedMix makes the outgoing seed differ from the
    // incoming one.
    m_lineOut.reseed(seed ^ OutSeedMix);
}

const LineFaults &SpeakerSim::lineStats(Direction direction) const
{
    return direction == Direction::ToSpeaker ? m_lineIn : m_lineOut;
}

void SpeakerSim::writeRaw(const QByteArray &raw)
{
    // Does nothing without an open master, for example between unplug and replug.
    if (m_master < 0)
        return;
    // Line faults are applied once to the whole chunk before writing, so a partial write never
    // applies them twice.
    const QByteArray bytes = m_lineOut.apply(raw);
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    // Partial writes continue from where they stopped. EAGAIN on the non-blocking master ends the
    // loop and loses the rest.
    while (left > 0) {
        const ssize_t n = ::write(m_master, p, size_t(left));
        if (n > 0) {
            p += n;
            left -= n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // The terminal's input queue is full (nobody reads): the bytes
            // are lost, as on a real line.
            break;
        }
    }
}
