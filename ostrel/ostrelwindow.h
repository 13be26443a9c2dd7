#pragma once

#include "flashparameter.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class ImageSettings;
class MPThread;
class PortDiscovery;
class PortPlatform;
class QLineEdit;

namespace Ui {
class Dialog;
}

// Ostrel's window: the operator picks an operation, sees the speaker's
// identity, chooses the image files and follows the job. It keeps the two
// image paths in "config.ini", lists the speaker's port and turns the
// worker's signals into widget updates; the worker does all device work.
class Dialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr char SettingsFile[] = "config.ini";
    static constexpr char FirmwarePathKey[] = "fw.img_path";
    static constexpr char AudioPathKey[] = "fs.img_path";

    // platform: where ports and device changes come from; nullptr for the
    // system's own.
    explicit Dialog(QWidget *parent = nullptr, PortPlatform *platform = nullptr);
    ~Dialog() override;

    MPThread *worker() const { return m_worker; }
    QStringList portList() const { return m_portList; }

    // Closing the window ends the worker first: a running transfer is
    // cancelled towards the speaker and the port is released before the
    // window goes.
    void done(int result) override;

protected:
    // Escape does not close the window: a stray key must not cancel an
    // update half-way. The close button does.
    void keyPressEvent(QKeyEvent *event) override;

signals:
    void __start_flash(const flash_parameter &parameter, quint8 type);
    void thread_close_serial_port();

public slots:
    void ui_set_progress(int value);
    void ui_set_progress_max(int maximum);
    void set_main_info(const QString &str, bool success);
    void ui_debug(const QString &line);
    void burn_done(bool succeeded);
    void burn_show(bool enabled);
    void mac_done(bool succeeded);
    void ui_set_mac_text(const QString &mac_string, quint8 type);

private slots:
    void on_burn_clicked();
    void on_choose_fw_clicked();
    void on_choose_fs_clicked();

private:
    void load_settings();
    // Scans for the speaker's ports and lists them, keeping the operator's
    // choice while its port is still there.
    void refreshPortList();
    // What a found 4G speaker changes in the window, once.
    void takeFirstSpeaker();
    void fill_mode_combo(int n);
    bool open_port();
    // The file-open dialog for one path field; stores a chosen path.
    void chooseImage(const char *key, bool firmware);
    // Shows why the image at path cannot be sent, when it cannot; true then.
    bool refuseImage(const QString &path);
    void stopWorker();
    // The read-only field that shows device values of this type.
    QLineEdit *valueField(quint8 type) const;

    Ui::Dialog *ui;
    MPThread *m_worker;
    std::unique_ptr<ImageSettings> m_settings;
    PortDiscovery *m_discovery;
    QStringList m_portList;
    bool m_speakerFound = false;
};
