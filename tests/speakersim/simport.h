#pragma once

// What the simulator's tests share: a serial port object on a started
// simulator's pseudo-terminal, and one command's reply read off it.
#include "speakersim.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QtTest>

namespace SimPort {

constexpr int WaitMs = 5000;

inline bool open(QSerialPort &port, SpeakerSim &sim)
{
    if (!sim.start())
        return false;
    port.setPortName(sim.portName());
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.setBaudRate(115200);
    return true;
}

// When the line's quiet ends a reply: from the command on (a silent speaker
// gives an empty reply soon), or only once some reply has come.
enum class Quiet
{
    FromCommand,
    AfterReply,
};

// Writes one command and collects the reply until the line has been quiet
// for quietMs, or WaitMs have passed. The event loop keeps running
// meanwhile: the simulator lives on this thread.
inline QByteArray exchange(QSerialPort &port, const QByteArray &command, int quietMs, Quiet quiet)
{
    port.write(command);
    QByteArray reply;
    QElapsedTimer total, sinceLast;
    total.start();
    sinceLast.start();
    while (total.elapsed() < WaitMs) {
        QTest::qWait(10);
        const QByteArray more = port.readAll();
        if (!more.isEmpty()) {
            reply += more;
            sinceLast.restart();
        } else if ((quiet == Quiet::FromCommand || !reply.isEmpty()) &&
                   sinceLast.elapsed() >= quietMs) {
            break;
        }
    }
    return reply;
}

} // namespace SimPort
