#include "actionkeys.h"

#include <QAbstractButton>
#include <QDebug>
#include <QKeyEvent>

QList<int> ActionKeys::enterKeys()
{
    return {Qt::Key_Return, Qt::Key_Enter};
}

bool ActionKeys::handle(QKeyEvent *event) const
{
    const int key = event->key();
    qDebug() << "key:" << key;
    if (setKeys.contains(key)) {
        if (setButton && setButton->isEnabled()) {
            qDebug() << "set aliyun key";
            if (set)
                set();
        }
        return true;
    }
    if (readKeys.contains(key)) {
        if (readButton && readButton->isEnabled()) {
            qDebug() << "get aliyun key";
            if (read)
                read();
        }
        return true;
    }
    return false;
}
