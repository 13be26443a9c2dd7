#include "atreply.h"

namespace {
const QString Ok = QStringLiteral("+ok");
const QString OkData = QStringLiteral("+ok=");
const QString Err = QStringLiteral("+ERR");
const QString ReplyEnd = QStringLiteral("\r\n\r\n");
} // namespace

AtReply::AtReply(const QByteArray &raw)
    : m_raw(raw), m_text(QString::fromLatin1(cutAtNul(raw)))
{
}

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

QString AtReply::payload() const
{
    const int start = m_text.indexOf(OkData);
    if (start < 0)
        return QString();
    const int from = start + OkData.size();
    const int next = m_text.indexOf(OkData, from);
    return next < 0 ? m_text.mid(from) : m_text.mid(from, next - from);
}

QString AtReply::payloadToReplyEnd() const
{
    const int start = m_text.indexOf(OkData);
    if (start < 0)
        return QString();
    const int from = start + OkData.size();
    const int end = m_text.indexOf(ReplyEnd, from);
    return end < 0 ? m_text.mid(from) : m_text.mid(from, end - from);
}

QStringList AtReply::fields(const QString &separator, bool cutLastField) const
{
    QStringList list = payload().split(separator);
    if (cutLastField) {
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
