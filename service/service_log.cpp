#include "service/service_log.h"

#include "config/instance_settings.h"
#include "config/srv_config.h"

TLogFileLimits ConfiguredLogLimits(const std::string& instanceName) {
    TLogFileLimits limits;
    // A configuration that cannot be read leaves the limits off; the log still opens.
    try {
        TSrvConfig config;
        config.SetFileName(ConfigFileName(instanceName));
        config.SetServiceDefaults();
        if (config.Read(nullptr)) {
            const TInstanceSettings settings = ReadInstanceSettings(config);
            if (settings.LimitLogFiles) {
                limits.Count = settings.LogFileCount.Value;
                limits.Megabytes = settings.LogFileMegabytes.Value;
            }
        }
    } catch (...) {
    }
    return limits;
}
