/*
 * Defines the port-discovery log category; by default it shows info messages and above.
 */
#include "discoverylog.h"

Q_LOGGING_CATEGORY(lcPortDiscovery, "speaker.discovery", QtInfoMsg)
