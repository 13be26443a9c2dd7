#pragma once

#include <QLoggingCategory>

// Diagnostic lines of port discovery: every candidate a scan examines and
// every device change. They change no behaviour.
Q_DECLARE_LOGGING_CATEGORY(lcPortDiscovery)
