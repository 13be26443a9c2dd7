/*
 * Base of each tool session. The constructor routes discovery's port opening and closing through
 * the AT channel. It also makes dispatchReply() the channel's reply handler, which passes the
 * pending row and its reply to onReply(). When the channel's transaction ends, the pending row and
 * busy are cleared.
 */
#include "devicesession.h"

#include "discoverypolicy.h"
#include "portdiscovery.h"
#include "portplatform.h"

const char DeviceSession::SeveralSpeakersLine[] =
    "[%1]接了不止一个音箱（%2），未写入！请拔掉其余音箱，只留一个。";

QString DeviceSession::portNames(const QStringList &ports)
{
    return ports.join(QStringLiteral("、"));
}

DeviceSession::DeviceSession(const AtChannelSettings &settings, const DiscoveryPolicy &policy,
                             PortPlatform *platform, QObject *parent)
    : QObject(parent), m_channel(new AtChannel(settings, this)),
      m_platform(platform ? platform : PortPlatform::createSystem(this))
{
    m_discovery = new PortDiscovery(policy, m_platform, this);
    m_discovery->setPortOpener(
        [this](const QString &name) { return m_channel->open_usb_uart(name); });
    m_discovery->setPortCloser([this] { m_channel->close_usb_uart(); });
    m_channel->setReplyHandler([this] { return dispatchReply(); });
    connect(m_channel, &AtChannel::transactionEnded, this, &DeviceSession::onTransactionEnded);
}

DeviceSession::~DeviceSession() = default;

void DeviceSession::setMainWindow(std::function<quintptr()> windowId)
{
    m_platform->setMainWindow(std::move(windowId));
}

bool DeviceSession::begin(const QString &portName)
{
    // A command is in flight: its reply must not meet another command's.
    if (m_busy || m_channel->inTransaction())
        return false;
    // A tool that opens the port itself ignores portName. Discovery refuses when it finds no
    // speaker or more than one.
    const bool open = m_discovery->policy().opensItself ? m_discovery->connectDevice()
                                                        : m_channel->open_usb_uart(portName);
    if (!open)
        return false;
    m_busy = true;
    emit busyChanged(true);
    return true;
}

bool DeviceSession::send(const AtCommandRow &row, const QByteArray &bytes)
{
    // Recorded before the write, so the reply handler gets this row, including for a follow-up
    // sent from onReply().
    m_pending = row;
    return m_channel->send(row.code, bytes, row.replyMs);
}

bool DeviceSession::send(const AtCommandRow &row)
{
    return send(row, row.bytes ? QByteArray(row.bytes) : QByteArray());
}

void DeviceSession::end()
{
    m_channel->endTransaction();
}

DeviceSession::ReplyResult DeviceSession::dispatchReply()
{
    const AtCommandRow row = m_pending;
    // For an Unread row the port is not read, so any bytes on the line stay there.
    const AtReply reply = row.reply == ReplyForm::Unread ? AtReply() : m_channel->takeReply();
    return onReply(row, reply);
}

void DeviceSession::onTransactionEnded()
{
    m_pending = AtCommandRow();
    // end() on an idle session still emits transactionEnded. busyChanged(false) follows only a
    // successful begin().
    if (!m_busy)
        return;
    m_busy = false;
    emit busyChanged(false);
}
