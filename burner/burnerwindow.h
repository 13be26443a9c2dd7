#pragma once

#include "actionkeys.h"
#include "burnersession.h"

#include <QWidget>

class PortPlatform;
class QComboBox;
class QLabel;
class QLCDNumber;
class QLineEdit;
class QPushButton;
class QTextEdit;

// The window of a serial-number burner (Dunmere or Pellory): the scanned
// number, the batch prefix, the counter, the log and four actions. Device
// work is BurnerSession's; the window wires widgets to it.
class Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Widget(const BurnerVariant &variant, PortPlatform *platform = nullptr,
                    QWidget *parent = nullptr);
    ~Widget() override;

    BurnerSession *session() const { return m_session; }

public slots:
    void on_playallsoundkey_clicked();
    void on_setaliyun_clicked();
    void on_getaliyun_clicked();
    void user_key_enable(bool enable);
    void on_resetconfig_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The port a command opens: the one chosen in the list (Pellory), or
    // none, for the session to find the speaker's (Dunmere).
    QString chosenPort() const;
    // A command could not start (busy, or no port opened).
    void actionRefused();
    void onPresence(bool present);
    void onTransactionEnded();
    // The scanner's target: focused, its text selected so the next scan
    // replaces it. After the operator's own steps (a set's outcome, a port
    // chosen), whatever field the focus was in.
    void readyForScan();
    // The same after what happens by itself (a device plugged in, a reply),
    // unless the operator is typing in another field.
    void offerScanFocus();
    bool findsSpeakerItself() const { return m_session->variant().findsSpeakerItself; }

    BurnerSession *m_session;
    ActionKeys m_keys;

    // The form's widgets (two forms, one set of names).
    QTextEdit *txtDataHex = nullptr;
    QLineEdit *devicesn = nullptr;
    QLineEdit *file_name = nullptr; // Dunmere
    QLineEdit *cmp_name = nullptr;
    QLCDNumber *lcdNumber = nullptr;
    QComboBox *cboxPortName = nullptr; // Pellory
    QWidget *m_portPopup = nullptr;    // the port list's pop-up
    QPushButton *playallsoundkey = nullptr;
    QPushButton *resetconfig = nullptr;
    QPushButton *setaliyun = nullptr;
    QPushButton *getaliyun = nullptr;
    QLabel *ledgerstate = nullptr; // the production ledger's state
};
