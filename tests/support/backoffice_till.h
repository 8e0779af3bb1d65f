#pragma once
// A till in a process of its own (python3's sqlite3) writing receipts into a back office
// beside the service, started by the constructor and stopped by Stop or the destructor.

#include <string>

#include "support/servers/child_process.h"

class TBackOfficeTill {
public:
    // One receipt (ParId from firstParId up, shift day `day`) every intervalMs, each in a
    // BEGIN IMMEDIATE ... COMMIT that waits up to 5 s for a lock (sqlite3's default).
    TBackOfficeTill(const std::string& database, int intervalMs, long long firstParId,
                    const std::string& day);
    ~TBackOfficeTill();
    TBackOfficeTill(const TBackOfficeTill&) = delete;
    TBackOfficeTill& operator=(const TBackOfficeTill&) = delete;

    // Stops the till; then Written and Refused tell what it did.
    void Stop();
    int Written() const { return written_; }
    int Refused() const { return refused_; }
    // What the till wrote to its output (its refusals, its counts).
    std::string Output() const;

private:
    TTempFolder folder_{"ostrel-till"};
    TServerProcess process_;
    int written_ = -1;
    int refused_ = -1;
};
