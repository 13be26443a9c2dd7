#pragma once

#include <QString>
#include <QtGlobal>

// The serial settings and open behaviour of one tool's AT channel. All tools
// use 8 data bits, no parity, one stop bit and no flow control.
struct AtChannelSettings
{
    qint32 baudRate = 115200;
    // Quiet period: the reply is complete when the line has been quiet this
    // long (restarted by every arrival of data).
    int quietMs = 100;
    // Upper bound of one reply window, counted from the last command written.
    // A device that never stops talking would otherwise keep the transaction
    // (and the operator's buttons) busy for ever.
    int maxReplyMs = 5000;
    QString openDebugLine;
    QString openErrorDebugLine; // empty: the tool reports the failure itself

    static AtChannelSettings brackwell();
    static AtChannelSettings dunmere();
    static AtChannelSettings pellory();
    static AtChannelSettings harrowgate();
};
