#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "linefaults.h"

class QSocketNotifier;
class QTimer;
class XmodemReceiver;

// A simulated speaker on a pseudo-terminal. The tools open portName() like
// the speaker's USB serial port; the simulator answers the speaker's AT
// commands, keeps what was written, and after "AT+FOTA\r\n" or
// "AT+XUPDATE\r\n" receives an image by Xmodem. Faults can be switched on to
// see how a tool copes with a misbehaving device.
class SpeakerSim : public QObject
{
    Q_OBJECT

public:
    enum class Model
    {
        Lte,
        Wifi
    };

    // How the next replies go wrong (until set back to None).
    enum class Fault
    {
        None,
        Silent,     // no reply at all
        NoOk,       // "OK\r\n" instead of the "+ok" reply
        Error,      // "+ERR\r\n\r\n"
        NulInReply, // a NUL byte right before the reply's "+ok"
        Babble,     // the reply, then noise every 20 ms until the next command
    };

    explicit SpeakerSim(Model model = Model::Lte, QObject *parent = nullptr);
    ~SpeakerSim() override;

    // Creates the pseudo-terminal. False, with errorString(), on failure.
    bool start();
    // Closes the pseudo-terminal: the port vanishes under whoever has it open.
    void stop();
    bool isRunning() const;
    // The name a tool opens: the pseudo-terminal's device node, or the link
    // set with setLinkPath().
    QString portName() const;
    QString ptyPath() const { return m_ptyPath; }
    // A fixed name (a symbolic link to the pseudo-terminal, made at every
    // start), like the COM number a USB socket keeps from one speaker to the
    // next. Set before start().
    void setLinkPath(const QString &path) { m_linkPath = path; }

    QString errorString() const;

    // Plugs in as a speaker of a named model ("lte-19d1", "lte-3505", "u1",
    // "u2", "u3"): starts the pseudo-terminal and registers it in the
    // simulated-port registry with that model's USB identity, so the tools
    // discover it like a real one. False, with errorString(), on failure.
    bool plugIn(const QString &modelName);
    // Unregisters and closes the pseudo-terminal: the tools see a removal.
    void unplug();
    QString modelName() const { return m_modelName; }

    Model model() const { return m_model; }

    // Identity and versions, as the device reports them.
    QString deviceNumber() const { return m_deviceNumber; }
    void setDeviceNumber(const QString &number) { m_deviceNumber = number; }
    QString imei() const { return m_imei; }
    void setImei(const QString &v) { m_imei = v; }
    QString iccid() const { return m_iccid; }
    void setIccid(const QString &v) { m_iccid = v; }
    QString imsi() const { return m_imsi; }
    void setImsi(const QString &v) { m_imsi = v; }
    QString mac() const { return m_mac; }
    void setMac(const QString &v) { m_mac = v; }
    QString firmwareVersion() const { return m_firmwareVersion; }
    void setFirmwareVersion(const QString &v) { m_firmwareVersion = v; }
    QString audioVersion() const { return m_audioVersion; }
    void setAudioVersion(const QString &v) { m_audioVersion = v; }

    // Stored profiles by command name ("ALISOCK", "TXSOCK", "USERMQTT",
    // "MICROMQTT", "TCPCFG", "DEFMQTT", "MQTT"): the parameters of the last
    // write, as received (without the line ending).
    QByteArray profile(const QByteArray &name) const { return m_profiles.value(name); }
    void setProfile(const QByteArray &name, const QByteArray &value) { m_profiles[name] = value; }

    void setFault(Fault fault) { m_fault = fault; }
    Fault fault() const { return m_fault; }
    // Splits every reply into gapsMs.size() + 1 pieces sent with these gaps
    // (in milliseconds) between them. Empty: one piece.
    void setBurstGaps(const QList<int> &gapsMs) { m_burstGaps = gapsMs; }
    // Waits this long before the first byte of every reply.
    void setReplyDelay(int ms) { m_replyDelayMs = ms; }
    // The next count profile writes (the cloud profiles and "AT+MQTT=") are
    // answered "+ok" as usual but stored with one byte changed: the byte at
    // offset in the stored parameters, counted from the end when negative
    // (-1: the last byte). A speaker whose store went wrong, or a command
    // damaged where no check code covers it; only a read-back shows it.
    void setAlteredStores(int count, int offset = -1);
    int alteredStoresLeft() const { return m_alteredStores; }
    // Appends "C" to the "+ok\r\n\r\n" of the update commands, as some
    // firmware does, so the sender need not wait for the first "C".
    void setCAfterUpdateReply(bool on) { m_cAfterUpdateReply = on; }

    // The line between the tool and the speaker: bytes into the speaker
    // (the tool's commands, Xmodem blocks) and out of it (replies, Xmodem
    // requests and answers) are damaged at these rates. Off by default.
    enum class Direction
    {
        ToSpeaker,
        FromSpeaker
    };
    void setLineFaults(Direction direction, const LineFaults::Rates &rates);
    LineFaults::Rates lineFaults(Direction direction) const;
    // Restarts both directions' choices from this seed (the two directions
    // draw from generators of their own).
    void setLineSeed(quint32 seed);
    const LineFaults &lineStats(Direction direction) const;

    // Every command received, line ending included, oldest first.
    QList<QByteArray> commands() const { return m_commands; }
    void clearCommands() { m_commands.clear(); }

    // The receiver used after "AT+FOTA" / "AT+XUPDATE"; configure its faults
    // and block size before the update command arrives.
    XmodemReceiver *xmodem() const { return m_xmodem; }
    bool receivingImage() const { return m_receivingImage; }
    QByteArray lastImage() const { return m_lastImage; }

signals:
    void commandReceived(const QByteArray &command);
    void imageReceived(const QByteArray &image, bool firmware);
    void imageFailed();

private:
    void onReadable();
    void handleLine(const QByteArray &line);
    QByteArray answer(const QByteArray &line);
    void sendReply(const QByteArray &reply);
    void sendPieces();
    void writeRaw(const QByteArray &bytes);
    // What a profile write stores: the parameters, altered while
    // setAlteredStores() says so.
    QByteArray stored(const QByteArray &params);

    Model m_model;
    QString m_modelName;
    bool m_registered = false;
    int m_master = -1;
    int m_slaveKeepAlive = -1;
    QString m_ptyPath;
    QString m_linkPath;
    QString m_error;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_lineBuffer;

    QString m_deviceNumber;
    QString m_imei;
    QString m_iccid;
    QString m_imsi;
    QString m_mac;
    QString m_firmwareVersion;
    QString m_audioVersion;
    QHash<QByteArray, QByteArray> m_profiles;

    Fault m_fault = Fault::None;
    QList<int> m_burstGaps;
    int m_replyDelayMs = 0;
    bool m_cAfterUpdateReply = false;
    int m_alteredStores = 0;
    int m_alteredOffset = -1;
    QList<QByteArray> m_pendingPieces;
    QList<int> m_pendingGaps;
    QTimer *m_pieceTimer = nullptr;
    QTimer *m_babbleTimer = nullptr;

    LineFaults m_lineIn;
    LineFaults m_lineOut;

    QList<QByteArray> m_commands;
    XmodemReceiver *m_xmodem = nullptr;
    bool m_receivingImage = false;
    bool m_firmwareUpdate = false;
    QByteArray m_lastImage;
};
