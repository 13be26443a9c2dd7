/*
 * Maps the cells of a batch credential file's lines onto a scheme's fields. The constructor picks
 * a credential-store layout when the scheme's batch file is a credential file. Otherwise the
 * layout stays one of option names until readHeader() sees the first line, and a scheme that
 * accepts either kind switches to the store's layout when that line starts with the store's key
 * column. readHeader() fills m_cells and the device-number, host and port cell indexes, and
 * readRow() relies on them, so readHeader() must run first. expectedHeader() and columnName() name
 * columns for messages, using the file's own header names once it was read.
 */
#include "batchlayout.h"

#include "credentialcsv.h"
#include "mqtttable.h"

#include <algorithm>

namespace {

const char ServerField[] = "server";

// Singular only for exactly one: cellsText(1) gives "1 cell", while cellsText(0) and cellsText(4)
// give "0 cells" and "4 cells".
QString cellsText(int count)
{
    return count == 1 ? QStringLiteral("1 cell") : QStringLiteral("%1 cells").arg(count);
}

// The phrase carries its article so it slots into messages such as "not the header of a Tencent
// IoT credential file". The self-hosted and custom profiles share one name, and AliyunMq breaks
// out of the switch to the return below it.
QString layoutName(CredentialProfile profile)
{
    switch (profile) {
    case CredentialProfile::AliyunIot:
        return QStringLiteral("an Aliyun IoT");
    case CredentialProfile::TencentIot:
        return QStringLiteral("a Tencent IoT");
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt:
        return QStringLiteral("a self-hosted MQTT");
    case CredentialProfile::AliyunMq:
        break;
    }
    return QStringLiteral("an Aliyun MQ for IoT");
}

} // namespace

BatchLayout::BatchLayout(const SchemeCatalog::Scheme &scheme) : m_scheme(scheme)
{
    if (scheme.batchFile == SchemeCatalog::BatchFile::CredentialFile)
        useCredentialFile(scheme.credentialFile);
}

// The cells of a credential store layout, named as in messages until the
// file's own header names them.
void BatchLayout::useCredentialFile(CredentialProfile profile)
{
    m_kind = Kind::CredentialFile;
    m_profile = profile;
    // Sized by the store's own cell count for the profile, so any cell no case below sets keeps an
    // empty field and column; an AliyunMq layout stays wholly empty.
    m_cells.fill(Cell(), CredentialCsv::cellsPerLine(profile));
    // The column comes before the field in this lambda's arguments, but Cell holds the field
    // first. An empty field marks a cell that gives no scheme field, such as the device number or
    // the port.
    const auto set = [this](int cell, const char *column, const char *field) {
        m_cells[cell] = {QString::fromLatin1(field), QString::fromLatin1(column)};
    };
    switch (profile) {
    case CredentialProfile::AliyunIot:
        set(CredentialCsv::AliyunCell::DeviceNumber, CredentialFileKeyColumn, "");
        set(CredentialCsv::AliyunCell::DeviceName, "DeviceName", "device-name");
        set(CredentialCsv::AliyunCell::DeviceSecret, "DeviceSecret", "device-secret");
        set(CredentialCsv::AliyunCell::ProductKey, "ProductKey", "product-key");
        m_deviceNumberCell = CredentialCsv::AliyunCell::DeviceNumber;
        break;
    case CredentialProfile::TencentIot:
        set(CredentialCsv::TencentCell::DeviceName, "DeviceName", "device-name");
        set(CredentialCsv::TencentCell::DevicePsk, "DevicePSK", "device-secret");
        set(CredentialCsv::TencentCell::ProductId, "ProductID", "product-id");
        set(CredentialCsv::TencentCell::DeviceNumber, CredentialFileKeyColumn, "");
        m_deviceNumberCell = CredentialCsv::TencentCell::DeviceNumber;
        break;
    case CredentialProfile::SelfHostedMqtt:
    case CredentialProfile::CustomMqtt:
        set(CredentialCsv::MqttCell::DeviceNumber, CredentialFileKeyColumn, "");
        set(CredentialCsv::MqttCell::Host, ServerField, ServerField);
        set(CredentialCsv::MqttCell::Port, PortColumn, "");
        set(CredentialCsv::MqttCell::UserName, "username", "username");
        set(CredentialCsv::MqttCell::Password, "password", "password");
        set(CredentialCsv::MqttCell::Topic, "topic", "topic");
        m_deviceNumberCell = CredentialCsv::MqttCell::DeviceNumber;
        m_hostCell = CredentialCsv::MqttCell::Host;
        m_portCell = CredentialCsv::MqttCell::Port;
        break;
    case CredentialProfile::AliyunMq:
        // Its devices share a common row; no scheme reads it here.
        break;
    }
}

bool BatchLayout::readHeader(const QStringList &cells, QString *error)
{
    // No option is called "QRCode" (the option layout's key is "QRcode"),
    // so such a header can only be the store's file.
    if (m_kind == Kind::OptionNames &&
        m_scheme.batchFile == SchemeCatalog::BatchFile::OptionNamesOrCredentialFile &&
        !cells.isEmpty() && cells.constFirst() == QLatin1String(CredentialFileKeyColumn))
        useCredentialFile(m_scheme.credentialFile);
    // Dispatches on the kind as it stands after the possible switch above, so a store-style header
    // is checked by the store's rules even though the layout began as option names.
    return m_kind == Kind::OptionNames ? readOptionHeader(cells, error)
                                       : readCredentialFileHeader(cells, error);
}

bool BatchLayout::readCredentialFileHeader(const QStringList &cells, QString *error)
{
    const QString layout = layoutName(m_profile);
    // Line index 0 asks the store to judge the cells as a header. A header of the right shape but
    // the wrong cell count is reported with both counts; anything else is reported as not a
    // header.
    switch (CredentialCsv::classifyLine(m_profile, 0, cells)) {
    case CredentialCsv::LineKind::Header:
        break;
    case CredentialCsv::LineKind::ValidityFailure:
        *error =
            QStringLiteral("the header has %1, %2 credential file has %3 (%4)")
                .arg(cellsText(cells.size()), layout, cellsText(m_cells.size()), expectedHeader());
        return false;
    default:
        *error = QStringLiteral("not the header of %1 credential file (%2)")
                     .arg(layout, expectedHeader());
        return false;
    }
    // Messages should name the columns as the operator's file does.
    for (int i = 0; i < m_cells.size() && i < cells.size(); ++i) {
        // Bounded by both sizes, and an empty header cell keeps its default name, so messages
        // never name a blank column.
        if (!cells.at(i).isEmpty())
            m_cells[i].column = cells.at(i);
    }
    return true;
}

bool BatchLayout::readOptionHeader(const QStringList &cells, QString *error)
{
    // Clears everything an earlier header set, so only this header's columns count.
    m_cells.clear();
    m_deviceNumberCell = -1;
    m_hostCell = -1;
    m_portCell = -1;
    // True when the scheme has a field of exactly this name.
    const auto takes = [&](const QString &field) {
        return std::any_of(m_scheme.fields.cbegin(), m_scheme.fields.cend(),
                           [&](const SchemeCatalog::Field &f) { return f.name == field; });
    };
    for (const QString &name : cells) {
        const bool isDeviceNumber = name == QLatin1String(DeviceNumberColumn);
        // A port column is accepted only for schemes that take a server field; for any other
        // scheme it falls through as an unknown column.
        const bool isPort = name == QLatin1String(PortColumn) && takes(QLatin1String(ServerField));
        const bool isField = takes(name);
        if (!isDeviceNumber && !isPort && !isField) {
            *error = QStringLiteral("unknown column \"%1\"; scheme %2 takes %3")
                         .arg(name, m_scheme.name, expectedHeader());
            return false;
        }
        // Compares against the columns already taken, so the second of two equal names fails:
        // QRcode,topic,QRcode stops at the third cell.
        const bool repeated = std::any_of(m_cells.cbegin(), m_cells.cend(),
                                          [&](const Cell &c) { return c.column == name; });
        if (repeated) {
            *error = QStringLiteral("column \"%1\" appears twice").arg(name);
            return false;
        }
        if (isDeviceNumber)
            m_deviceNumberCell = m_cells.size();
        else if (isPort)
            m_portCell = m_cells.size();
        else if (name == QLatin1String(ServerField))
            m_hostCell = m_cells.size();
        // Device-number and port cells get an empty field, so fileFields() and readRow() skip
        // them; a field cell uses the header name as both field and column.
        m_cells.append({isField ? name : QString(), name});
    }
    if (m_deviceNumberCell < 0) {
        *error = QStringLiteral("no %1 column for the device number")
                     .arg(QLatin1String(DeviceNumberColumn));
        return false;
    }
    // A port needs a server column to pair with. A server without a port is allowed, and its cell
    // then passes to the server field unchanged.
    if (m_portCell >= 0 && m_hostCell < 0) {
        *error = QStringLiteral("column %1 goes with a %2 column holding the host")
                     .arg(QLatin1String(PortColumn), QLatin1String(ServerField));
        return false;
    }
    return true;
}

// For option layouts, lists the device-number column and then every scheme field in catalogue
// order, with port right after server: QRcode,server,port,topic for a scheme taking server and
// topic. For store layouts, lists the current column names.
QString BatchLayout::expectedHeader() const
{
    QStringList names;
    if (m_kind == Kind::OptionNames) {
        names << QLatin1String(DeviceNumberColumn);
        for (const SchemeCatalog::Field &field : m_scheme.fields) {
            names << field.name;
            if (field.name == QLatin1String(ServerField))
                names << QLatin1String(PortColumn);
        }
    } else {
        for (const Cell &cell : m_cells)
            names << cell.column;
    }
    return names.join(QLatin1Char(','));
}

// Only cells that carry a field, in header order; the device-number and port cells are left out.
QStringList BatchLayout::fileFields() const
{
    QStringList fields;
    for (const Cell &cell : m_cells) {
        if (!cell.field.isEmpty())
            fields << cell.field;
    }
    return fields;
}

// An empty field asks for the device-number column; QVector::value() gives an empty Cell while
// m_deviceNumberCell is still -1. A field with no cell falls back to its own name.
QString BatchLayout::columnName(const QString &field) const
{
    if (field.isEmpty())
        return m_cells.value(m_deviceNumberCell).column;
    for (const Cell &cell : m_cells) {
        if (cell.field == field)
            return cell.column;
    }
    return field;
}

bool BatchLayout::readRow(const QStringList &cells, QString *deviceNumber,
                          SchemeCatalog::Fields *fields, QString *error) const
{
    // The credential store's layouts count cells as the store does.
    const bool fits =
        m_kind == Kind::OptionNames
            ? cells.size() == m_cells.size()
            : CredentialCsv::classifyLine(m_profile, 1, cells) == CredentialCsv::LineKind::Row;
    // Option layouts need exactly the header's count, while store layouts defer to the store's
    // classifier with line index 1. Either way the message quotes the header's count.
    if (!fits) {
        *error = QStringLiteral("%1 where the header has %2")
                     .arg(cellsText(cells.size()), cellsText(m_cells.size()));
        return false;
    }
    // Every cell that carries a field is copied as it is, empty values included; judging them is
    // left to the caller.
    for (int i = 0; i < m_cells.size(); ++i) {
        const Cell &cell = m_cells.at(i);
        if (!cell.field.isEmpty())
            fields->insert(cell.field, cells.at(i));
    }
    *deviceNumber = cells.at(m_deviceNumberCell);
    if (m_portCell >= 0) {
        const QString &port = cells.at(m_portCell);
        const QString &host = cells.at(m_hostCell);
        // Once a port column exists, both host and port are required. The message names the port
        // column when the port is empty, or the host column otherwise.
        if (port.isEmpty() || host.isEmpty()) {
            *error = QStringLiteral("%1 is empty")
                         .arg(m_cells.at(port.isEmpty() ? m_portCell : m_hostCell).column);
            return false;
        }
        if (!MqttTable::isPortNumber(port)) {
            *error =
                QStringLiteral("%1 \"%2\" is not a port number (%3)")
                    .arg(m_cells.at(m_portCell).column, port, QLatin1String(MqttTable::PortRange));
            return false;
        }
        // Overwrites the server value copied from the host cell with "port,host": port 1883 and
        // host h give "1883,h".
        fields->insert(QLatin1String(ServerField), port + QLatin1Char(',') + host);
    }
    return true;
}
