#pragma once

#include <QList>
#include <functional>

class QAbstractButton;
class QKeyEvent;

// The set and read hot keys of a tool window. A key bound to an action runs
// it only while the action's button is enabled; while it is disabled (a
// command is in flight) the key is swallowed, so a scanner's Enter can never
// start a second command.
struct ActionKeys
{
    QList<int> setKeys; // Enter and Return, or F1
    QAbstractButton *setButton = nullptr;
    std::function<void()> set;
    QList<int> readKeys; // F2
    QAbstractButton *readButton = nullptr;
    std::function<void()> read;

    static QList<int> enterKeys();

    // Writes "key:" with the code for every key. Returns true when the key
    // belongs to an action (run or swallowed); false leaves it to the
    // default handling.
    bool handle(QKeyEvent *event) const;
};
