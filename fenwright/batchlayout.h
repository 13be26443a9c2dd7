#pragma once

#include "credentialprofile.h"
#include "schemecatalog.h"

#include <QString>
#include <QStringList>
#include <QVector>

// Where a scheme's fields sit in the lines of a credential file: the cloud
// providers' own layouts for the Aliyun and Tencent schemes, and for the
// others a header that names the scheme's options (without "--") and the
// device-number column, in any order. A cell cannot hold the comma of a
// "port,host" server, so such a header gives the host in its server column
// and the port in a port column, as the self-hosted credential files do.
// The self-hosted scheme also reads the configurator's own self-hosted file
// (header "QRCode,server,port,username,password,topic"), cell for cell as the
// credential store reads it, so that one file serves both tools.
class BatchLayout
{
public:
    // The device-number column of a header of option names.
    static constexpr char DeviceNumberColumn[] = "QRcode";
    // The column that holds the port of the server column's host.
    static constexpr char PortColumn[] = "port";
    // The device-number column of the credential store's files; a
    // self-hosted header that starts with it is the store's layout.
    static constexpr char CredentialFileKeyColumn[] = "QRCode";

    explicit BatchLayout(const SchemeCatalog::Scheme &scheme);

    // The file's first line. False with *error set when it is not a header
    // of this layout.
    bool readHeader(const QStringList &cells, QString *error);

    // Scheme fields the file gives; complete once the header was read.
    QStringList fileFields() const;
    // How the header names the column of a field, or of the device number
    // for an empty field name; for messages. The header's own names once it
    // was read.
    QString columnName(const QString &field) const;

    // Cells of a device line; complete once the header was read.
    int cellCount() const { return m_cells.size(); }
    // How the header names the column of a cell (from 0); empty past the
    // last.
    QString cellColumn(int cell) const { return m_cells.value(cell).column; }

    // A device line. False with *error set when its cells do not fit the
    // header or a port cell holds no port number; other empty values are
    // left for the caller to judge.
    bool readRow(const QStringList &cells, QString *deviceNumber, SchemeCatalog::Fields *fields,
                 QString *error) const;

private:
    enum class Kind
    {
        CredentialFile, // a layout of the credential store, m_profile
        OptionNames,
    };

    // One cell of a line and the scheme field it gives, if any.
    struct Cell
    {
        QString field;
        QString column;
    };

    void useCredentialFile(CredentialProfile profile);
    bool readCredentialFileHeader(const QStringList &cells, QString *error);
    bool readOptionHeader(const QStringList &cells, QString *error);
    QString expectedHeader() const;

    const SchemeCatalog::Scheme &m_scheme;
    Kind m_kind = Kind::OptionNames;
    CredentialProfile m_profile = CredentialProfile::AliyunIot;
    QVector<Cell> m_cells;
    int m_deviceNumberCell = -1;
    // Cells of a server given as host and port, or -1.
    int m_hostCell = -1;
    int m_portCell = -1;
};
