/*
 * Parses a speaker reply held as Latin-1 text cut at the first NUL. The success and error markers
 * are plain case-sensitive substring tests. Both payload accessors share one helper that takes the
 * text after the first "+ok=" up to a chosen terminator, and fields() splits that payload.
 */
#include "atreply.h"

namespace {
const QString Ok = QStringLiteral("+ok");
const QString OkData = QStringLiteral("+ok=");
const QString Err = QStringLiteral("+ERR");
const QString ReplyEnd = QStringLiteral("\r\n\r\n");

// What follows the first "+ok=" of text up to the next end after it (or the
// end of the text); empty without "+ok=".
QString afterOkData(const QString &text, const QString &end)
{
    const int start = text.indexOf(OkData);
    if (start < 0)
        return QString();
    const int from = start + OkData.size();
    // Example: for "+ok=1,2\r\n\r\n+ok=9", an end of "+ok=" gives "1,2\r\n\r\n", and an end of
    // "\r\n\r\n" gives "1,2".
    const int next = text.indexOf(end, from);
    return next < 0 ? text.mid(from) : text.mid(from, next - from);
}
} // namespace

AtReply::AtReply(const QByteArray &raw) : m_raw(raw), m_text(QString::fromLatin1(cutAtNul(raw))) {}

QByteArray AtReply::cutAtNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

bool AtReply::hasOk() const
{
    return m_text.contains(Ok);
}

bool AtReply::hasErr() const
{
    return m_text.contains(Err);
}

bool AtReply::answers(ReplyForm form) const
{
    switch (form) {
    case ReplyForm::Status:
        return hasOk() && !m_text.contains(OkData) && !hasErr();
    case ReplyForm::Payload:
        return m_text.contains(OkData);
    case ReplyForm::Unread:
        return true;
    }
    return false;
}

QString AtReply::payload() const
{
    return afterOkData(m_text, OkData);
}

QString AtReply::payloadToReplyEnd() const
{
    return afterOkData(m_text, ReplyEnd);
}

QStringList AtReply::fields(const QString &separator, bool cutLastField) const
{
    QStringList list = payload().split(separator);
    if (cutLastField) {
        // split keeps empty parts and never returns an empty list: an empty payload yields one
        // empty string, so last() always has an element.
        QString &last = list.last();
        const int end = last.indexOf(ReplyEnd);
        if (end >= 0)
            last.truncate(end);
    }
    return list;
}

QString AtReply::field(const QStringList &fields, int i)
{
    return i >= 0 && i < fields.size() ? fields.at(i) : QString();
}
