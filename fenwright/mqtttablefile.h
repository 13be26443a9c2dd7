#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

class QSqlQuery;

// A new profile database with one MQTT table, written to a temporary file
// beside its final path in one transaction and put in place only by commit(),
// so that a run that fails half-way leaves any earlier file as it was.
class MqttTableFile
{
public:
    explicit MqttTableFile(const QString &path);
    // Discards the temporary file unless commit() succeeded.
    ~MqttTableFile();

    MqttTableFile(const MqttTableFile &) = delete;
    MqttTableFile &operator=(const MqttTableFile &) = delete;

    // Creates the temporary file and the table, and begins the transaction.
    bool open();
    // One row, values in column order.
    bool insert(const QStringList &values);
    // Commits, closes and replaces the file at the final path.
    bool commit();

    // What went wrong in the last call that failed.
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &what, const QString &why);
    void closeDatabase();

    QString m_path;
    QString m_connection;
    QTemporaryFile m_temp;
    std::unique_ptr<QSqlQuery> m_insert;
    QString m_error;
};
