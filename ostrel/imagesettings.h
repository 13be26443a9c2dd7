#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The updater's settings file "config.ini" with its image paths. Operators
// edit it by hand, so a value is read as a person writes it (backslashes in
// Windows paths, UTF-8 text) as well as in QSettings' own escaped form; it
// is written in QSettings' own form only, which every earlier version of the
// updater reads.
class ImageSettings
{
public:
    // keys: the values this file holds for the updater; writing one of them
    // writes the others again, as they read here.
    ImageSettings(const QString &fileName, const QStringList &keys);

    QString fileName() const { return m_fileName; }

    // The value of a top-level key as it is in the file now; empty when the
    // key or the file is missing.
    QString value(const QString &key) const;
    // Stores the value; false when the file cannot be written (read-only
    // file or directory), and the choice is then not saved.
    bool setValue(const QString &key, const QString &value);

    // One value's text (what follows "=", trimmed), as the updater reads
    // it: QSettings' escapes when the text is in that form, else the text
    // as typed.
    static QString readValue(const QString &text);

private:
    // Every top-level key of the file (no section, or "[General]").
    QHash<QString, QString> readAll() const;

    QString m_fileName;
    QStringList m_keys;
};
