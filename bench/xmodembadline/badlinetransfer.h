#pragma once

#include "linefaults.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One image transfer from the updater's sender, through its serial
// primitives, into a simulated speaker over a line that damages bytes in
// both directions. The update command itself crosses a clean line; the
// damage starts once the speaker has taken it.
namespace BadLineTransfer {

struct Setup
{
    LineFaults::Rates toSpeaker;
    LineFaults::Rates fromSpeaker;
    quint32 seed = 1;
    // The sender's block size selector: 0 for 1024-byte blocks, 1 for 256.
    quint8 blockSizeSelector = 0;
};

struct Outcome
{
    int code = 1;              // xmodem_send's result; 1 if it never returned
    bool hung = false;         // the sender was still running well past its bound
    bool delivered = false;    // the speaker reported a complete image
    bool exact = false;        // ... and it is the image, then 0x1A padding only
    qint64 elapsedMs = 0;      // the sender's call, start to return
    qint64 boundMs = 0;        // the longest the sender may take for this image
    qint64 longestStallMs = 0; // longest time between two acknowledged blocks
    QString problem;           // empty when the outcome is a sound one
};

// The longest xmodem_send may take for an image of this length: every sync
// attempt and every block attempt used up, each with its wait for a cancel
// confirmation, then the wait after EOT.
qint64 boundMs(qint64 length, quint8 blockSizeSelector);

// Runs one transfer; needs a QCoreApplication (the speaker runs on this
// thread's event loop, the sender on a thread of its own). Sound outcomes:
// code 0 with the image delivered byte-exact, or one of the sender's
// failure codes, in either case within boundMs.
Outcome run(const QByteArray &image, const Setup &setup);

} // namespace BadLineTransfer
