#pragma once
// POSIX only. While the object lives, a write past `bytes` into any file fails with
// EFBIG ("File too large"), as writes to a full disk fail; processes started meanwhile
// keep the limit. A file made that large beforehand can then not be written at all.

#include <sys/resource.h>

#include <csignal>

namespace ostrel_test {

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
        // The write fails instead of ending the process.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

}  // namespace ostrel_test
