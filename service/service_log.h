#pragma once
// The settings of the service's log that the instance's configuration file holds.

#include <string>

#include "log/srv_log.h"

// The limits of the instance's log files (IlePlikowLogu, RozmiarPlikowLogu) when
// OgraniczPlikiLogow is on; none when it is off or the configuration cannot be read.
// Never throws.
TLogFileLimits ConfiguredLogLimits(const std::string& instanceName);
