#pragma once

// Files on disk and the MQTT table read back as the unified configurator
// reads it, for the batch-mode tests.
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "../common/testfiles.h"

namespace BatchTestTools {

using TestFiles::readFile;
using TestFiles::writeFile;

inline QByteArray csvBytes(const QStringList &lines, const QString &lineEnd, bool finalLineEnd)
{
    QString text = lines.join(lineEnd);
    if (finalLineEnd && !lines.isEmpty())
        text += lineEnd;
    return text.toUtf8();
}

// Everything a database file holds for the configurator: the column count
// of its MQTT table (-1 without one), all rows in insertion order, and the
// first row its own query finds for each device number asked for.
struct TableContents
{
    int columns = -1;
    QVector<QStringList> rows;
    QVector<QStringList> lookups;
};

// Values as the configurator's line edits would show them; a NULL or a
// value that is not text is marked, as the configurator expects text.
inline QStringList rowOf(const QSqlQuery &query)
{
    QStringList row;
    for (int i = 0; i < query.record().count(); ++i) {
        const QVariant value = query.value(i);
        if (value.isNull() || value.userType() != QMetaType::QString)
            row << QStringLiteral("<%1>").arg(QLatin1String(value.typeName()));
        else
            row << value.toString();
    }
    return row;
}

inline TableContents readTable(const QString &path, const QStringList &deviceNumbers = {})
{
    TableContents contents;
    const QString connection = QStringLiteral("readback");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open() && db.tables().contains(QStringLiteral("MQTT"))) {
            contents.columns = db.record(QStringLiteral("MQTT")).count();
            QSqlQuery all(QStringLiteral("SELECT * FROM MQTT ORDER BY rowid"), db);
            while (all.next())
                contents.rows << rowOf(all);
            // The configurator's query, text as it builds it.
            for (const QString &number : deviceNumbers) {
                QSqlQuery one(QStringLiteral("SELECT * FROM MQTT WHERE QRcode = '%1';").arg(number),
                              db);
                contents.lookups << (one.next() ? rowOf(one) : QStringList());
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return contents;
}

inline QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                               QDir::Name);
}

} // namespace BatchTestTools
