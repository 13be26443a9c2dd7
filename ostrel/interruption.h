#pragma once

#include <QObject>

// Ctrl+C (and on POSIX also TERM and HUP) delivered as a signal on the event
// loop of the thread that made this object, so that a run can cancel its
// transfers towards the speakers and close the ports before the program
// ends: a speaker left half-way in its receive mode would otherwise wait
// for blocks that never come. A second Ctrl+C ends the program at once.
// One per program.
class Interruption : public QObject
{
    Q_OBJECT

public:
    explicit Interruption(QObject *parent = nullptr);
    ~Interruption() override;

    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

    // The same request from the program itself (its output has gone),
    // delivered on the event loop like a signal's; only the first counts.
    void request();

signals:
    void requested();

private slots:
    void takeRequest();

private:
    bool m_requested = false;
};
