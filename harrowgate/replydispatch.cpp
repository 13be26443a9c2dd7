#include "replydispatch.h"

namespace ReplyDispatch {

const AtCommandRow &row(Pending code)
{
    static const AtCommandRow none;
    const AtCommandRow *r = AtCommandTable::find(Commands, code);
    return r ? *r : none;
}

Verdict verdict(const AtReply &reply, ReplyForm form)
{
    if (reply.hasErr())
        return Verdict::CommandError;
    // Not this command's answer (silence, garbage, or a late answer of the
    // command before it): no response to this one.
    if (!reply.answers(form))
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
