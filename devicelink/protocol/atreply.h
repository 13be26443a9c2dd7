#pragma once

#include "atcommandrow.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// One reply of the speaker, as read from the port when the line went quiet.
// The text is the bytes up to the first NUL (a NUL never belongs to a
// reply); "+ok" marks success, "+ok=" is followed by the payload.
class AtReply
{
public:
    AtReply() = default;
    explicit AtReply(const QByteArray &raw);

    static QByteArray cutAtNul(const QByteArray &bytes);

    const QByteArray &raw() const { return m_raw; }
    // Bytes up to the first NUL, as Latin-1 text (ASCII on the wire).
    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_raw.isEmpty(); }

    bool hasOk() const;  // "+ok" anywhere, case-sensitive
    bool hasErr() const; // "+ERR" anywhere, case-sensitive

    // Whether this is the answer of a command whose good reply has this
    // form. A write is confirmed only by its own form, a bare "+ok" with no
    // "+ok=" payload and no "+ERR" anywhere; a read only by a "+ok="
    // payload. A reply of the other form belongs to another command (a
    // late answer to the one before) and confirms nothing.
    bool answers(ReplyForm form) const;

    // Everything after the first "+ok=" up to the next "+ok=" (if any);
    // empty when there is no "+ok=".
    QString payload() const;
    // Everything after the first "+ok=" up to the first "\r\n\r\n" after
    // it (or the end of the text): the payload of a reply whose values may
    // themselves hold "+ok=", such as a stored password.
    QString payloadToReplyEnd() const;

    // The payload split at separator; the last field is cut at the first
    // "\r\n\r\n" when cutLastField is true.
    QStringList fields(const QString &separator = QStringLiteral(","),
                       bool cutLastField = true) const;

    // Field i, or an empty string when the reply has fewer fields.
    static QString field(const QStringList &fields, int i);

private:
    QByteArray m_raw;
    QString m_text;
};
