#include "service/service_log.h"

#include "config/srv_config.h"

TLogFileLimits ConfiguredLogLimits(const std::string& instanceName) {
    TLogFileLimits limits;
    // A configuration that cannot be read leaves the limits off; the log still opens.
    try {
        TSrvConfig config;
        config.SetFileName(ConfigFileName(instanceName));
        config.SetServiceDefaults();
        if (config.Read(nullptr) && IsFlagOn(config, "OgraniczPlikiLogow")) {
            limits.Count = config.GetInt("IlePlikowLogu");
            limits.Megabytes = config.GetInt("RozmiarPlikowLogu");
        }
    } catch (...) {
    }
    return limits;
}
