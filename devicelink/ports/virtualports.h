#pragma once

#include "virtualportentry.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The registry of simulated speakers: one JSON file per attached speaker in a
// directory the tools watch, so a simulated speaker plugs in and out like a
// USB one. The simulator registers its pseudo-terminal on start and
// unregisters it on exit; an entry whose simulator has died counts as
// unplugged.
namespace VirtualPorts {

inline constexpr char DirectoryVariable[] = "SPEAKER_VPORT_DIR";
inline constexpr char EntrySuffix[] = ".json";

// $SPEAKER_VPORT_DIR, else $XDG_RUNTIME_DIR/speaker-vports, else
// /tmp/speaker-vports-<uid>.
QString directory();

// Creates the directory (private to the user) when missing. False, with a
// reason, when it cannot be made or belongs to someone else: entries in a
// directory another user controls would make the tools open ports of that
// user's choosing.
bool ensureDirectory(const QString &dir, QString *error = nullptr);

// "/dev/pts/3" -> "dev-pts-3.json".
QString fileNameFor(const QString &portName);

// Writes the entry atomically (temporary file, then rename), so a watcher
// never reads half an entry. Replaces an entry for the same port. Refuses an
// entry without a port name or a process id.
bool registerPort(const VirtualPortEntry &entry, QString *error = nullptr);
bool registerPort(const QString &dir, const VirtualPortEntry &entry, QString *error = nullptr);

// Removes the entry of that port. True when no entry remains.
bool unregisterPort(const QString &portName, QString *error = nullptr);
bool unregisterPort(const QString &dir, const QString &portName, QString *error = nullptr);

// Every readable entry, by file name. Files that are not entries (partly
// written, hand-edited into nonsense, other names) are skipped.
QList<VirtualPortEntry> entries();
QList<VirtualPortEntry> entries(const QString &dir);

// Whether the entry's speaker is plugged in: its port exists, its process
// runs and, on Linux where /proc shows it, that process still holds the
// pseudo-terminal (either side). A simulator killed without unregistering
// leaves its file behind, its process id can be taken by another process and
// its terminal's number by someone's shell; none of them is a speaker.
// heldFd, when given, carries from one call to the next (per entry) the
// descriptor that was found holding the terminal, so that a repeated check
// looks at that one descriptor instead of all of the process's.
bool isAttached(const VirtualPortEntry &entry, int *heldFd = nullptr);

// The entries for which isAttached() holds, in one look that reads each
// process's descriptors at most once. heldFds, when given, is the per-port
// memory of isAttached() for these entries, kept from one look to the next.
QList<VirtualPortEntry> attachedAmong(const QList<VirtualPortEntry> &entries,
                                      QHash<QString, int> *heldFds = nullptr);
QList<VirtualPortEntry> attachedEntries(const QString &dir);

} // namespace VirtualPorts
