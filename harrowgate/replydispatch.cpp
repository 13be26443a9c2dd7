#include "replydispatch.h"

namespace ReplyDispatch {

namespace {
const CommandRow *row(quint8 code)
{
    for (const CommandRow &r : Commands) {
        if (r.code == code)
            return &r;
    }
    return nullptr;
}
} // namespace

QByteArray command(quint8 code)
{
    const CommandRow *r = row(code);
    return r && r->command ? QByteArray(r->command) : QByteArray();
}

int replyMs(quint8 code)
{
    const CommandRow *r = row(code);
    return r ? r->replyMs : 0;
}

Verdict verdict(const AtReply &reply)
{
    if (reply.hasErr())
        return Verdict::CommandError;
    if (!reply.hasOk())
        return Verdict::NoResponse;
    return Verdict::Confirmed;
}

QString verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::CommandError:
        return QString::fromUtf8(StatusTexts::CommandError);
    case Verdict::NoResponse:
        return QString::fromUtf8(StatusTexts::NoResponse);
    case Verdict::Confirmed:
        break;
    }
    return QString();
}

} // namespace ReplyDispatch
