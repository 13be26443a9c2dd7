#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// A row of the profile database taken as the texts it stores. The speaker
// gets what the file holds or nothing: a number would come back in some
// other spelling ("1.23456789012346e+19" for a long password, 12 for
// "0012"), a BLOB has no text form, and a NULL is no value at all (fenwright
// writes an empty value as an empty text, never as NULL). Such a value, or a
// text that is not UTF-8, refuses the whole row.
class MqttRowValues
{
public:
    // SQLite's storage classes.
    enum class Type
    {
        Text,
        Integer,
        Real,
        Blob,
        Null
    };
    // One value as the file holds it: its bytes for a text (UTF-8) or a
    // BLOB, nothing for the others.
    struct Stored
    {
        Type type = Type::Null;
        QByteArray bytes;
    };
    enum class Refusal
    {
        None,
        NotText, // a number, a BLOB, or a text that is not UTF-8
        NoValue, // NULL
    };

    // Every value as the text it stores, in order. The index of the first
    // value refused, with why (texts then unchanged), or -1.
    static int toTexts(const QVector<Stored> &row, QStringList *texts, Refusal *refusal = nullptr);
    // UTF-8 bytes as text, character for character (a leading byte order
    // mark and NULs included); false for bytes that are not UTF-8.
    static bool decode(const char *utf8, int size, QString *text);
};
