#pragma once

#include "virtualportentry.h"

#include <QString>
#include <QStringList>

// The speaker models a simulated speaker can pose as: one per device of the
// USB rules table ("lte-19d1", "lte-3505", "u1", "u2", "u3"), each showing the
// identity and interface path its rule looks for.
namespace SpeakerModels {

QStringList names();

// The registry entry of a model on the given pseudo-terminal, for this
// process. False for an unknown model name or an empty port name.
bool entryFor(const QString &model, const QString &portName, VirtualPortEntry *entry);

// 4G (LTE) or WiFi model.
bool isLte(const QString &model);

} // namespace SpeakerModels
