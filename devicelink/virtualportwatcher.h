#pragma once

#include <QObject>
#include <QSet>
#include <QString>

class QFileSystemWatcher;
class QTimer;

// Follows the registry of simulated speakers: an entry file appearing is a
// speaker plugged in, an entry file disappearing a speaker unplugged.
class VirtualPortWatcher : public QObject
{
    Q_OBJECT

public:
    // Creates the directory when it is missing. Entries already there when
    // watching starts are attached, not arriving.
    explicit VirtualPortWatcher(const QString &directory, QObject *parent = nullptr);

    QString directory() const { return m_directory; }

    // Interval of the safety-net poll, which catches changes when the
    // file-system notification is unavailable or lost.
    static constexpr int PollIntervalMs = 400;

signals:
    void portArrived(const QString &portName);
    void portRemoved(const QString &portName);

private:
    void rescan();
    void watchDirectory();
    QSet<QString> portNames() const;

    QString m_directory;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_poll = nullptr;
    QSet<QString> m_known; // port names of the entries last seen
};
