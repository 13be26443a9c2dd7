#pragma once

#include <QtGlobal>

class XmodemChannel;

// Protocol bytes, timings and result codes of the image transfer to the
// speaker.
namespace Xmodem {

constexpr char SOH = 0x01; // header of a 256-byte block
constexpr char STX = 0x02; // header of a 1024-byte block
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15; // receiver asks for the 8-bit checksum
constexpr char CAN = 0x18;
constexpr char CRC_REQUEST = 'C'; // receiver asks for CRC-16
constexpr char PAD = 0x1A;

constexpr int LargeBlockSize = 1024;
constexpr int SmallBlockSize = 256;
// Header, number, complement, data and a two-byte CRC.
constexpr int MaxFrameSize = 3 + LargeBlockSize + 2;

constexpr int SyncAttempts = 16;
constexpr int SyncWaitMs = 1000;
constexpr int CancelConfirmWaitMs = 1000;
constexpr int BlockAttempts = 5;
constexpr int AckWaitMs = 500;
// From the first EOT to the receiver's answer, the repeats included.
constexpr int EotReplyWaitMs = 10000;
constexpr int ReportStep = 50;

// The sender's waits, the speaker's by default. A test that only needs the
// outcome of a silent, unplugged or broken line shortens them; the numbers
// of attempts stay, as they are part of what the operator is told.
struct Timeouts
{
    int syncWaitMs = SyncWaitMs;
    int cancelConfirmWaitMs = CancelConfirmWaitMs;
    int ackWaitMs = AckWaitMs;
    int eotReplyWaitMs = EotReplyWaitMs;
};

enum Result
{
    Ok = 0,
    // No ACK of EOT within EotReplyWaitMs: silence, or only NUL, NAK or
    // noise. The receiver may not hold the image.
    EotNotAcknowledged = -1,
    NoSync = -2,          // neither "C" nor NAK after every sync attempt
    NotAcknowledged = -4, // a block failed every attempt
    Stopped = -5,         // the owner shut down; the receiver was sent CAN
    // The receiver cancelled (CAN) during synchronisation, after a block or
    // in answer to EOT: it refused the image and holds none of it.
    Refused = -6,
};

} // namespace Xmodem

// Sends an image held in memory to a receiver that has been told to expect
// it, over the owner's channel, and blocks until the transfer is over.
// c_already_seen: the receiver's "C" has already arrived (with the reply to
// the update command), so the first block goes out at once with CRC-16.
// Returns one of Xmodem::Result.
int xmodem_send(XmodemChannel &channel, const char *data, qint32 length, bool c_already_seen);
