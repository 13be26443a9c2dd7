#pragma once

#include "cloudprofile.h"
#include "credentialstore.h"
#include "operatorlog.h"
#include "profilecommand.h"

#include <QString>
#include <QStringList>

// Batch mode without widgets: a scanned device number's credential row
// turned into the values a Set sends, and the TCP tab's batch file.
namespace BatchMode {

// Between the Aliyun MQ for IoT group id and the stored SN in a client id.
inline constexpr char ClientIdSeparator[] = "@@@";

// Writes the row's columns into the profile's filled fields; a column the
// row lacks gives an empty value.
void fill(const CloudProfile &profile, const QStringList &row, const QString &groupId,
          ProfileValues *values);

// The colour of a credential store line in the operator log pane.
OperatorLog::Colour logColour(CredentialStore::LineColour colour);

// Looks up the device number in the profile's key field and fills values
// from its row. False when the profile has no table or the number has no
// row (the store has logged the not-found line); values are then unchanged.
bool lookup(CredentialStore *store, const CloudProfile &profile, const QString &groupId,
            ProfileValues *values);

// The server and keep-alive that every Set of a TCP batch sends.
struct TcpSettings
{
    QString keepAlive;
    QString server; // "port,host"
};

// The first line of a TCP batch file: keep-alive, port and host separated by
// commas. False, settings untouched, when the file cannot be read or the line
// does not hold exactly three cells that the tab's fields would take as typed
// (a positive keep-alive, a port and a host of the device-number characters,
// each value at most maxLength characters, which the fields would otherwise
// cut short). Then problem, when given, says for the operator what is wrong:
// the line, the cell's column and the rule it breaks; it stays empty when no
// file was chosen.
bool readTcpBatchFile(const QString &path, int maxLength, TcpSettings *settings,
                      QString *problem = nullptr);

} // namespace BatchMode
