#pragma once

#include "actionkeys.h"
#include "profilecommand.h"

#include <QDialog>
#include <QString>

namespace Ui {
class Brackwell;
}

class BrackwellSession;
class CredentialStore;
class PortPlatform;
class QLineEdit;
struct CloudProfile;

// The cloud-profile configurator's window: one tab per profile, the counter,
// the log and five buttons, in single mode or, after a credential file is
// loaded, locked to one tab in scan-driven batch mode. Device work is
// BrackwellSession's, the credential database CredentialStore's; the window
// hands them the fields and shows what they report.
class Brackwell : public QDialog
{
    Q_OBJECT

public:
    // platform: the system's port enumeration; nullptr creates it.
    explicit Brackwell(PortPlatform *platform = nullptr, QWidget *parent = nullptr);
    ~Brackwell() override;

    BrackwellSession *session() const { return m_session; }

    // Set and Read follow on; off also takes reset and play-all, which come
    // back with on only outside batch mode.
    void setButtons(bool on);

    // The TCP tab's batch file: keep-alive and server for every Set.
    void loadTcpBatchFile(const QString &path);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_setinfo_clicked();
    void on_getinfo_clicked();
    void on_resetallconfig_clicked();
    void on_playallsoundkey_clicked();
    void on_selectTab_currentChanged(int index);
    void on_loadcsv_clicked();
    void on_verifyafterwrite_toggled(bool on);

private:
    const CloudProfile &currentProfile() const;
    QLineEdit *field(const QString &name) const;
    ProfileValues fieldValues(const CloudProfile &profile) const;
    // Shows values in their fields, each in full.
    void showValues(const ProfileValues &values);
    // The batch lookup, run by the session on the open port.
    bool lookUp(const CloudProfile &profile, ProfileValues *values);
    void importCredentials(const CloudProfile &profile, const QString &path);
    void lock(int tab);

    // Where the next number goes: the tab's key field (the first field of a
    // tab without one in single mode).
    QLineEdit *scanField(int tab) const;
    // Focused with its text selected, so that the next scan replaces it.
    void readyForScan();
    // The same for what happens by itself (a speaker plugged in), unless the
    // operator is typing in another field.
    void offerScanFocus();
    void onPresence(bool present);
    // A set key pressed while no speaker is attached: says so, and keeps the
    // scanned number through the plug-in that follows.
    void refuseWithoutSpeaker();
    void onTransactionEnded();

    Ui::Brackwell *ui;
    BrackwellSession *m_session;
    CredentialStore *m_store;
    ActionKeys m_keys;
    // Tab that batch mode is locked to; -1 while not locked.
    int lockedTab = -1;
    bool batchMode = false;
    // From the Aliyun MQ for IoT file's common row; the client id's prefix.
    QString microGroupId;
    // A batch Set is in flight: its end readies the key field for the next scan.
    bool m_scanCycle = false;
    // Holds a number scanned while no speaker was attached; the next
    // plug-in leaves it, and only it, in place.
    QLineEdit *m_keptScan = nullptr;
};
