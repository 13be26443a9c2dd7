/*
 * Turns the simulated-port registry into portArrived and portRemoved signals. The constructor
 * records the port names attached at that moment and emits nothing for them. Each rescan, whether
 * from a directory notification or the poll timer, builds a fresh set of attached names and
 * compares it with the recorded one. The held-descriptor map is passed to every look, so repeated
 * checks of a running simulator stay cheap.
 */
#include "virtualportwatcher.h"

#include "discoverylog.h"
#include "virtualports.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QSet>
#include <QTimer>

VirtualPortWatcher::VirtualPortWatcher(const QString &directory, QObject *parent)
    : QObject(parent), m_directory(directory), m_watcher(new QFileSystemWatcher(this)),
      m_poll(new QTimer(this))
{
    // The watch and the baseline come before the connections, so a port already attached at
    // construction never produces portArrived.
    watchDirectory();
    m_known = attachedPorts();

    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &VirtualPortWatcher::rescan);
    connect(m_poll, &QTimer::timeout, this, &VirtualPortWatcher::rescan);
    m_poll->start(PollIntervalMs);
}

void VirtualPortWatcher::watchDirectory()
{
    QString error;
    if (!VirtualPorts::ensureDirectory(m_directory, &error)) {
        qCDebug(lcPortDiscovery) << "simulated port registry unavailable:" << error;
        return;
    }
    if (!m_watcher->directories().contains(m_directory))
        m_watcher->addPath(m_directory);
}

QSet<QString> VirtualPortWatcher::attachedPorts()
{
    QSet<QString> names;
    const QList<VirtualPortEntry> attached =
        VirtualPorts::attachedAmong(VirtualPorts::entries(m_directory), &m_heldFds);
    for (const VirtualPortEntry &entry : attached)
        names.insert(entry.portName);
    return names;
}

void VirtualPortWatcher::rescan()
{
    // A removed and re-created directory drops its watch; take it up again.
    watchDirectory();

    const QSet<QString> now = attachedPorts();
    // Example: known {A,B}, now {B,C}: A is removed and C has arrived. m_known becomes {B,C}
    // before any signal, so a slot that calls rescan again sees no repeat.
    QStringList removed = (m_known - now).values();
    QStringList arrived = (now - m_known).values();
    m_known = now;

    // Set order is unspecified. Sorting makes the signal order repeatable, and all removals are
    // emitted before any arrival.
    removed.sort();
    arrived.sort();
    for (const QString &port : qAsConst(removed))
        emit portRemoved(port);
    for (const QString &port : qAsConst(arrived))
        emit portArrived(port);
}
