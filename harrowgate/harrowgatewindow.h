#pragma once

#include "actionkeys.h"
#include "mqttprofile.h"
#include "statustexts.h"

#include <QDialog>
#include <QString>

class HarrowgateSession;
class PortPlatform;
class QCheckBox;
class QComboBox;
class QLabel;
class QLCDNumber;
class QLineEdit;
class QPushButton;

namespace Ui {
class HarrowgateForm;
}

namespace harrowgate {

// The unified MQTT configurator's window: the profile fields, the record
// options, the port list, the counter and the status line over a
// HarrowgateSession, which does the device work. The profile is typed by
// hand (F1 sets) until a database is loaded; from then on the operator only
// scans device numbers into the client-id field and Enter sets.
class Brackwell : public QDialog
{
    Q_OBJECT

public:
    // platform: the system's port enumeration; nullptr creates it.
    explicit Brackwell(PortPlatform *platform = nullptr, QWidget *parent = nullptr);
    ~Brackwell() override;

    HarrowgateSession *session() const { return m_session; }

    static constexpr int Width = 1160;
    static constexpr int Height = 759;

public slots:
    void on_setinfo_clicked();
    void on_getinfo_clicked();
    void on_resetallconfig_clicked();
    void on_playallsoundkey_clicked();
    void on_loadcsv_clicked();
    void on_loadcsv_2_clicked();
    void user_key_enable(bool enable);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *field(MqttProfile::Field field) const;
    // The fields and the encrypted box into the session, before each action.
    void takeProfile();
    // The session's profile into the fields.
    void showProfile(const MqttProfile &profile);
    void showStatus(const QString &text, StatusTexts::Colour colour);
    // The profile fields and the port list: typed by hand, or filled from
    // the database.
    void setProfileEditable(bool editable);
    void onTransactionEnded();
    // In database mode: the client-id field focused, its text selected, so
    // the next scan replaces it.
    void readyForScan();
    QString portName() const;

    Ui::HarrowgateForm *m_ui;
    HarrowgateSession *m_session;
    ActionKeys m_keys;
};

} // namespace harrowgate
