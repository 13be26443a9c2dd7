/*
 * Routes a key press to a window's set or read action; set keys are checked first, so a key in
 * both lists only ever runs set.
 */
#include "actionkeys.h"

#include "speakerlog.h"

#include <QAbstractButton>
#include <QKeyEvent>

QList<int> ActionKeys::enterKeys()
{
    return {Qt::Key_Return, Qt::Key_Enter};
}

bool ActionKeys::handle(QKeyEvent *event) const
{
    const int key = event->key();
    qCDebug(lcKeys) << "key:" << key;
    if (setKeys.contains(key)) {
        if (setButton && setButton->isEnabled()) {
            qCDebug(lcKeys) << "set aliyun key";
            // With no callback set, the key is still consumed.
            if (set)
                set();
        }
        return true;
    }
    if (readKeys.contains(key)) {
        if (readButton && readButton->isEnabled()) {
            qCDebug(lcKeys) << "get aliyun key";
            if (read)
                read();
        }
        return true;
    }
    return false;
}
