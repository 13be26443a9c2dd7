#pragma once

#include <QMetaType>
#include <QString>

// One job as the updater window hands it to its worker: where the firmware
// and audio images live on the speaker (hexadecimal texts, carried along but
// sent to no device) and the image files on disk.
struct flash_parameter
{
    QString fw_addr;
    QString fw_size;
    QString fw_path;
    QString fs_addr;
    QString fs_size;
    QString fs_path;
    QString reserved1;
    QString reserved2;
};

Q_DECLARE_METATYPE(flash_parameter)
