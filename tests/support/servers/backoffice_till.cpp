/*
 * Starts a Python back-office till script as a child process with its log in a private temporary
 * folder, and blocks until the log shows "started". Stop ends the process and then reads the final
 * "written N refused M" counts from the log. Output rereads the whole log on each call, so every
 * check sees what the script has written so far.
 */
#include "support/backoffice_till.h"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

TBackOfficeTill::TBackOfficeTill(const std::string& database, int intervalMs, long long firstParId,
                                 const std::string& day) {
    process_.Start(
        {"/usr/bin/python3", std::string(OSTREL_TEST_SERVERS_DIR) + "/backoffice_till.py",
         HostPath(database), std::to_string(intervalMs / 1000.0), std::to_string(firstParId), day},
        folder_.Path() + "/till.log");
    // Writing from its first receipt on.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls the log every 10 ms, for at most 10 seconds.
    while (Output().find("started") == std::string::npos) {
        // A process that has already ended can never print "started", so the wait gives up at once
        // instead of running to the limit.
        if (!process_.Running() || std::chrono::steady_clock::now() > limit) {
            throw std::runtime_error("The till did not start: " + Output());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TBackOfficeTill::~TBackOfficeTill() {
    process_.Stop();
}

void TBackOfficeTill::Stop() {
    process_.Stop();
    const std::string output = Output();
    // Takes the last report in the log. The stream reads the word "written", the written count,
    // the next word and then the refused count, so "written 12 refused 3" gives 12 and 3. Without
    // a report, both counts keep their values.
    const std::size_t at = output.rfind("written ");
    if (at != std::string::npos) {
        std::istringstream counts(output.substr(at));
        std::string word;
        counts >> word >> written_ >> word >> refused_;
    }
}

std::string TBackOfficeTill::Output() const {
    return ReadWholeFile(folder_.Path() + "/till.log");
}
