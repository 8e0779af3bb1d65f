/*
 * Carries out the two edge steps both service hosts share: a refusal goes to stderr, to a freshly
 * opened instance log and to the service manager's status text, and a stopped worker's result
 * becomes an exit status. Only a single-pass run takes its status from the recorded pass.
 */
#include "service/host_outcome.h"

#include "log/srv_log.h"
#include "platform/log_sink.h"
#include "service/exit_status.h"
#include "service/ostrel_srv.h"
#include "service/pass_state.h"
#include "service/service_log.h"
#include "service/systemd.h"

void ReportRefusal(const std::string& instanceName, const std::string& problem) {
    WriteStderrLine(SEVERE, problem, StderrIsJournal());
    TSrvLog log;
    OpenServiceLog(log, instanceName, ConfiguredLogLimits(instanceName));
    log.Write(SEVERE, problem);
    NotifyServiceManager("STATUS=" + problem);
}

int ExitStatusOf(const TOstrelSrv& service, bool singlePass, bool journal) {
    switch (service.WorkerResult()) {
        case TWorkerResult::NotConfigured:
            if (!journal) {
                WriteStderrLine(SEVERE, service.WorkerNotConfiguredText(), false);
            }
            return kExitNotConfigured;
        case TWorkerResult::Crashed:
            return kExitExportFailed;
        case TWorkerResult::Running:
        case TWorkerResult::Ended:
            break;
    }
    // A continuous run that stopped without a crash and without a missing configuration counts as
    // all sent.
    if (!singlePass) {
        return kExitAllSent;
    }
    return PassExitStatus(service.WorkerLastPass());
}
