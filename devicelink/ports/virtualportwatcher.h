#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class QFileSystemWatcher;
class QTimer;

// Follows the registry of simulated speakers: an entry whose simulator holds
// its port appearing is a speaker plugged in; the entry disappearing, or its
// simulator dying or letting go of the port, a speaker unplugged.
class VirtualPortWatcher : public QObject
{
    Q_OBJECT

public:
    // Creates the directory when it is missing. Entries already attached when
    // watching starts are attached, not arriving.
    explicit VirtualPortWatcher(const QString &directory, QObject *parent = nullptr);

    QString directory() const { return m_directory; }

    // Looks at the registry now and reports what changed since the last look.
    // The directory notification and the poll run it.
    void rescan();

    // Interval of the poll. A simulator that dies writes nothing, so only the
    // poll sees it go; the poll also catches changes when the file-system
    // notification is unavailable or lost.
    static constexpr int PollIntervalMs = 250;

signals:
    void portArrived(const QString &portName);
    void portRemoved(const QString &portName);

private:
    void watchDirectory();
    QSet<QString> attachedPorts();

    QString m_directory;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_poll = nullptr;
    QSet<QString> m_known; // port names of the entries attached at the last look
    // Per port, the simulator's descriptor last found holding the terminal,
    // so a look at a running simulator costs one descriptor, not all of them.
    QHash<QString, int> m_heldFds;
};
