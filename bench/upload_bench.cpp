// Uploads side by side, interleaved, medians: the FTP module against `curl -T` (plain
// and over TLS, pyftpdlib), the SFTP module against OpenSSH's `sftp` put (OpenSSH sshd),
// all on 127.0.0.1 with the test servers. Run it by hand; it is not a test.
//
//   upload_bench [--rounds N] [--only ftp|ftps|sftp] [MB ...]     (default: 3 rounds, 100 1024)
//   upload_bench --delay-ms 20 [...]   the same for SFTP inside a network namespace whose
//                                      loopback delays every packet (netem); says so when
//                                      the machine does not allow it
//   upload_bench --relay-delay-ms 20 [...]   SFTP through a relay in this program that
//                                      holds every chunk for half the round trip each
//                                      way: a delayed link without netem

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_home.h"
#include "support/ftp_server.h"
#include "support/ssh_server.h"
#include "transfer/ftp.h"
#include "transfer/key_directory.h"
#include "transfer/sftp.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// RunDelayed creates the network namespace under this name, deletes any namespace already left
// under it before setup, and deletes it again afterwards; the name is also the stem of its log
// file in /tmp.
constexpr const char* NamespaceName = "ostrel-upload-bench";

// Writes the file in 1 MiB blocks, each refilled with fresh 64-bit values from the generator. The
// fixed seed makes every run write the same bytes.
void WriteRandomFile(const std::string& path, std::size_t bytes) {
    std::mt19937_64 generator(42);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, '\0');
    // Only the last block can be cut short, to bytes - written; 100 MB (100 << 20 bytes) is
    // written as exactly 100 whole blocks.
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        // The block size, 1 << 20, is a multiple of 8, so each pass fills the whole block.
        for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
            const auto value = generator();
            std::memcpy(block.data() + i, &value, 8);
        }
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
    }
}

// Compares the two files one 1 MiB chunk at a time. Returns false when either file cannot be
// opened.
bool SameContent(const std::string& left, const std::string& right) {
    std::ifstream a(left, std::ios::binary);
    std::ifstream b(right, std::ios::binary);
    if (!a || !b) {
        return false;
    }
    std::string x(1 << 20, '\0');
    std::string y(1 << 20, '\0');
    for (;;) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        // A file that ends before the other gives a smaller count on some read, so files of
        // different length compare as different.
        if (a.gcount() != b.gcount() || x.compare(0, a.gcount(), y, 0, b.gcount()) != 0) {
            return false;
        }
        // Both counts are 0 only when both files ended on the same read with every earlier chunk
        // equal.
        if (a.gcount() == 0) {
            return true;
        }
    }
}

// Works on a copy because it sorts. An even count averages the middle two values: {1, 2, 3, 4}
// gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Starts the command through TServerProcess with log as the file given to Start, waits for it, and
// returns what Wait gives. Callers read that file back when the command fails.
int Run(const std::vector<std::string>& argv, const std::string& log) {
    TServerProcess process;
    process.Start(argv, log);
    return process.Wait();
}

// One contender: uploads the local file and returns the path it arrived at, or throws.
struct TContender {
    // Printed in the results, and also part of the key under which RunDuels files this contender's
    // times.
    std::string Name;
    // The whole call is what gets timed, so anything it does beyond the transfer itself is counted
    // too.
    std::function<std::string(const std::string& local)> Upload;
};

// Two contenders on the same server and file. Title prefixes both map keys in RunDuels, so two
// duels need different titles.
struct TDuel {
    std::string Title;
    TContender Ours;
    TContender Theirs;
};

// Every failure in the bench is an exception; main catches it, prints it, and exits with status 1.
[[noreturn]] void Fail(const std::string& text) {
    throw std::runtime_error(text);
}

// Each size gets one test file. The file is uploaded rounds times by every contender of every
// duel, and each contender's times are collected under the key "Title|Name".
void RunDuels(const std::vector<TDuel>& duels, const std::vector<std::size_t>& sizes, int rounds,
              const std::string& work) {
    for (const std::size_t megabytes : sizes) {
        // The ".bin_tmp" ending matters: FtpDuel and TDmSFtp drop the last 4 characters to get the
        // arrival name, so "bench-100.bin_tmp" is looked for as "bench-100.bin".
        const std::string local = work + "/bench-" + std::to_string(megabytes) + ".bin_tmp";
        // megabytes << 20 turns 100 into 104857600 bytes.
        WriteRandomFile(local, megabytes << 20);
        std::map<std::string, std::vector<double>> times;
        for (int round = 0; round < rounds; ++round) {
            for (const TDuel& duel : duels) {
                // Interleaved, and each round the other one first.
                std::vector<const TContender*> order = {&duel.Ours, &duel.Theirs};
                // With 3 rounds, Ours goes first in rounds 0 and 2 and Theirs in round 1.
                if (round % 2 == 1) {
                    std::swap(order[0], order[1]);
                }
                for (const TContender* contender : order) {
                    const auto start = Clock::now();
                    // The span covers the whole Upload call. For curl and sftp that includes
                    // starting the process; for TDmSFtp it includes the key login and the rename.
                    const std::string arrived = contender->Upload(local);
                    const double seconds =
                        std::chrono::duration<double>(Clock::now() - start).count();
                    // The content check runs outside the timed span. A mismatch stops the whole
                    // bench.
                    if (!SameContent(local, arrived)) {
                        Fail(contender->Name + ": the file on the server differs");
                    }
                    // Each upload therefore finds no copy from an earlier one on the server.
                    fs::remove(arrived);
                    times[duel.Title + "|" + contender->Name].push_back(seconds);
                }
            }
        }
        std::printf("\n%zu MB, %d rounds, medians (fastest-slowest):\n", megabytes, rounds);
        for (const TDuel& duel : duels) {
            const auto& oursTimes = times[duel.Title + "|" + duel.Ours.Name];
            const auto& theirTimes = times[duel.Title + "|" + duel.Theirs.Name];
            const double ours = Median(oursTimes);
            const double theirs = Median(theirTimes);
            // The ratio is ours divided by theirs, so below 1 means ours was faster: 2.0 s against
            // 4.0 s prints 0.50.
            std::printf("  %s: %s %.2f s (%.2f-%.2f), %s %.2f s (%.2f-%.2f), ratio %.2f\n",
                        duel.Title.c_str(), duel.Ours.Name.c_str(), ours,
                        *std::min_element(oursTimes.begin(), oursTimes.end()),
                        *std::max_element(oursTimes.begin(), oursTimes.end()),
                        duel.Theirs.Name.c_str(), theirs,
                        *std::min_element(theirTimes.begin(), theirTimes.end()),
                        *std::max_element(theirTimes.begin(), theirTimes.end()), ours / theirs);
        }
        // Each size's results appear before the next, longer size starts, even when stdout is a
        // file; RunDelayed's child writes to one.
        std::fflush(stdout);
        fs::remove(local);
    }
}

// A TCP relay on 127.0.0.1 to a port of 127.0.0.1 that holds what it reads for a while
// before it passes it on, each direction on its own: a link with that delay, in user
// space. Not netem: no loss, no bandwidth limit, the relay's own copying added.
class TDelayRelay {
public:
    // Binding port 0 on loopback lets the kernel pick a free port, which getsockname then reads
    // back. The accept thread starts only after the socket listens. Any failing step throws.
    TDelayRelay(int targetPort, std::chrono::microseconds oneWay)
        : targetPort_(targetPort), oneWay_(oneWay) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            throw std::runtime_error("relay: no listening socket");
        }
        // sin_port is in network byte order, hence ntohs.
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    // The order matters. Shutting the listener makes accept fail, so Accept returns. Joining the
    // acceptor first means pumps_ no longer grows while it is walked. Each pump notices stopping_
    // once its poll or sleep ends, within 100 ms or when its next held chunk is due. The sockets
    // are closed only after every pump has been joined, so no pump works on a closed descriptor.
    ~TDelayRelay() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        close(listener_);
        for (auto& pump : pumps_) {
            pump.join();
        }
        for (const int fd : sockets_) {
            close(fd);
        }
    }
    TDelayRelay(const TDelayRelay&) = delete;
    TDelayRelay& operator=(const TDelayRelay&) = delete;

    int Port() const noexcept { return port_; }

private:
    // Each accepted client gets its own connection to the target port. When that connect fails,
    // the client is dropped and accepting goes on.
    void Accept() {
        for (;;) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            const int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(targetPort_));
            if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(client);
                close(server);
                continue;
            }
            const int one = 1;
            // TCP_NODELAY on both sides stops Nagle's algorithm from holding back small packets,
            // which would add to the chosen delay.
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Pumps only half-close their sockets, so the descriptors are kept here until the
            // destructor closes them.
            sockets_.insert(sockets_.end(), {client, server});
            // There is one pump per direction, each with its own queue, so the two directions are
            // delayed independently.
            pumps_.emplace_back([this, client, server] { Pump(client, server); });
            pumps_.emplace_back([this, client, server] { Pump(server, client); });
        }
    }

    // Passes what from gives on to `to`, each chunk once its time has come.
    void Pump(int from, int to) {
        // Chunks are held in arrival order, each with its due time. oneWay_ is constant, so due
        // times only grow and the front is always the next one due.
        std::deque<std::pair<Clock::time_point, std::string>> held;
        bool open = true;
        std::string chunk(256 * 1024, '\0');
        // The pump runs until the source has closed and everything held has been sent, or until
        // the relay stops.
        while ((open || !held.empty()) && !stopping_) {
            // With nothing held, the 100 ms wait bounds how long stopping_ goes unnoticed.
            // Otherwise the wait lasts until the front chunk is due, rounded up to whole
            // milliseconds; a due time already past gives 0.
            int waitMs = 100;
            if (!held.empty()) {
                const auto due =
                    std::chrono::ceil<std::chrono::milliseconds>(held.front().first - Clock::now());
                waitMs = static_cast<int>(std::max<long long>(0, due.count()));
            }
            pollfd watch{from, POLLIN, 0};
            // The source is polled only while it is open. Each read takes up to 256 KiB and stamps
            // it with now plus oneWay_.
            if (open && poll(&watch, 1, waitMs) > 0) {
                const ssize_t got = read(from, chunk.data(), chunk.size());
                // End of stream (0) or an error closes the source, but chunks already held are
                // still delivered on time.
                if (got <= 0) {
                    open = false;
                } else {
                    held.emplace_back(Clock::now() + oneWay_,
                                      chunk.substr(0, static_cast<std::size_t>(got)));
                }
            } else if (!open && !held.empty()) {
                // With the source closed there is nothing to poll, so the pump sleeps until the
                // front chunk is due.
                std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            }
            // Sends every chunk whose time has come, looping over partial sends. MSG_NOSIGNAL
            // makes a closed peer show up as an error rather than SIGPIPE. A failed send ends the
            // pump at once.
            while (!held.empty() && held.front().first <= Clock::now()) {
                const std::string& data = held.front().second;
                for (std::size_t sent = 0; sent < data.size();) {
                    const ssize_t put =
                        send(to, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
                    if (put <= 0) {
                        return;
                    }
                    sent += static_cast<std::size_t>(put);
                }
                held.pop_front();
            }
        }
        // The half-close passes end of stream on to the other side, while the opposite direction
        // keeps running.
        shutdown(to, SHUT_WR);
    }

    int targetPort_;
    // Half the round trip: the delay each chunk waits in one direction.
    std::chrono::microseconds oneWay_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
    // Every client and target socket accepted so far, closed only in the destructor.
    std::vector<int> sockets_;
};

// Settings for the test FTP server: passive mode, the server's root folder, a Timeout of 60000,
// and TLS required only when tls is set.
TFtpSettings FtpSettingsOf(const TTestFtpServer& server, bool tls) {
    TFtpSettings settings;
    settings.Host = server.Host();
    settings.Port = server.Port();
    settings.User = server.User();
    settings.Password = server.Password();
    settings.Passive = true;
    settings.Folder = "./";
    settings.Timeout = 60000;
    settings.TlsRequired = tls;
    return settings;
}

// An empty ca means plain FTP. Otherwise both contenders use TLS, and curl checks the server
// against the certificate at ca.
TDuel FtpDuel(const TTestFtpServer& server, const std::string& work, const std::string& ca) {
    const bool tls = !ca.empty();
    TDuel duel;
    duel.Title = tls ? "FTP over TLS (pyftpdlib)" : "FTP (pyftpdlib)";
    // The lambda keeps a reference to server, so the server must outlive every call; in main the
    // servers live until RunDuels returns.
    duel.Ours = {"FtpSendFile", [&server, tls](const std::string& local) {
                     int status = -1;
                     std::string messages;
                     if (!FtpSendFile(FtpSettingsOf(server, tls), local, status, messages)) {
                         Fail("FtpSendFile: " + messages);
                     }
                     const std::string name = fs::path(local).filename().string();
                     // Drops "_tmp" to get the name the file arrives under.
                     return server.PathOf(name.substr(0, name.size() - 4));
                 }};
    duel.Theirs = {
        tls ? "curl --ssl-reqd -T" : "curl -T", [&server, work, ca](const std::string& local) {
            std::vector<std::string> argv = {"/usr/bin/curl", "--silent", "--show-error"};
            if (!ca.empty()) {
                argv.insert(argv.end(), {"--ssl-reqd", "--cacert", ca});
            }
            argv.insert(argv.end(),
                        {"--user", server.User() + ":" + server.Password(), "-T", local,
                         "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/curl.bin"});
            if (Run(argv, work + "/curl.log") != 0) {
                Fail("curl: " + ReadWholeFile(work + "/curl.log"));
            }
            return server.PathOf("curl.bin");
        }};
    return duel;
}

// port is where the contenders connect. It differs from the server's own port when the relay sits
// between them.
TDuel SftpDuel(const TTestSshServer& server, int port, const std::string& work,
               const std::string& title) {
    TDuel duel;
    duel.Title = title;
    duel.Ours = {"TDmSFtp (key login, upload, rename)", [&server, port](const std::string& local) {
                     TFtpSettings settings;
                     settings.Host = server.Host();
                     settings.Port = port;
                     settings.User = server.User();
                     settings.Folder = "./";
                     settings.Timeout = 60000;
                     const std::string name = fs::path(local).filename().string();
                     TDmSFtp sftp;
                     // Only an empty result from ConnectKey counts as a login; anything else stops
                     // the bench.
                     if (!sftp.ConnectKey(settings, "").empty()) {
                         Fail("TDmSFtp: no key");
                     }
                     // The upload goes under the _tmp name, then a rename gives the final name,
                     // and the rename is timed as well.
                     sftp.Upload(local, "./" + name, true);
                     const std::string final = name.substr(0, name.size() - 4);
                     sftp.Rename("./" + name, "./" + final);
                     return server.PathOf(final);
                 }};
    duel.Theirs = {"sftp put", [&server, port, work](const std::string& local) {
                       // The batch file is rewritten for each upload. It holds a single put to
                       // sftp.bin, and sftp -b runs it.
                       std::ofstream(work + "/sftp.batch", std::ios::trunc)
                           << "put " << local << " sftp.bin\n";
                       // BatchMode stops sftp from prompting. The test server's host key is
                       // neither checked nor stored. The private key is the one TDmSFtp reads from
                       // the key directory.
                       const std::vector<std::string> argv = {"/usr/bin/sftp",
                                                              "-q",
                                                              "-b",
                                                              work + "/sftp.batch",
                                                              "-i",
                                                              KeyDirectory() + "Private.ssl",
                                                              "-P",
                                                              std::to_string(port),
                                                              "-o",
                                                              "BatchMode=yes",
                                                              "-o",
                                                              "StrictHostKeyChecking=no",
                                                              "-o",
                                                              "UserKnownHostsFile=/dev/null",
                                                              server.User() + "@" + server.Host()};
                       if (Run(argv, work + "/sftp.log") != 0) {
                           Fail("sftp: " + ReadWholeFile(work + "/sftp.log"));
                       }
                       return server.PathOf("sftp.bin");
                   }};
    return duel;
}

// Strips trailing line ends so the tool's message fits on the one printed line.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Runs this program again inside a network namespace whose loopback delays every
// packet by half the round trip. False, with the reason printed, where that is not allowed.
bool RunDelayed(int delayMs, const std::vector<std::string>& passOn, int& exitCode) {
    // Half the round trip in microseconds: 20 ms gives "10000us". netem on lo delays every packet,
    // so a request and its reply each pay it.
    const std::string half = std::to_string(delayMs * 500) + "us";
    const std::string ip = "/usr/sbin/ip";
    const std::string log = "/tmp/" + std::string(NamespaceName) + ".log";
    // Removes any namespace left under this name; the result is ignored.
    Run({ip, "netns", "delete", NamespaceName}, "/dev/null");
    std::vector<std::vector<std::string>> setup = {
        {ip, "netns", "add", NamespaceName},
        {ip, "netns", "exec", NamespaceName, ip, "link", "set", "lo", "up"},
        {ip, "netns", "exec", NamespaceName, "/usr/sbin/tc", "qdisc", "add", "dev", "lo", "root",
         "netem", "delay", half}};
    // The log is cleared before each step, so the message read back belongs to that step. On
    // failure the command and its message are printed, and the namespace is removed.
    for (const auto& command : setup) {
        fs::remove(log);
        if (Run(command, log) != 0) {
            std::string text;
            for (const auto& word : command) {
                text += (text.empty() ? "" : " ") + word;
            }
            std::printf(
                "\nSFTP over a link with %d ms round trip: not measured. This machine does not "
                "allow a network namespace with netem (%s: %s)\n",
                delayMs, text.c_str(), Trimmed(ReadWholeFile(log)).c_str());
            Run({ip, "netns", "delete", NamespaceName}, "/dev/null");
            return false;
        }
    }
    // Runs this same executable, found through /proc/self/exe, inside the namespace with
    // --in-namespace and the delay. passOn adds only the sizes and --rounds. A nonzero
    // --in-namespace skips both FTP duels, so only SFTP is measured there.
    std::vector<std::string> argv = {ip,
                                     "netns",
                                     "exec",
                                     NamespaceName,
                                     fs::read_symlink("/proc/self/exe").string(),
                                     "--in-namespace",
                                     std::to_string(delayMs)};
    argv.insert(argv.end(), passOn.begin(), passOn.end());
    fs::remove(log);
    TServerProcess child;
    child.Start(argv, log);
    exitCode = child.Wait();
    // The child's whole output is printed only after it has ended.
    std::printf("%s", ReadWholeFile(log).c_str());
    Run({ip, "netns", "delete", NamespaceName}, "/dev/null");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    int delayMs = 0;
    int inNamespace = 0;
    int relayDelayMs = 0;
    std::string only;
    std::vector<std::size_t> sizes;
    std::vector<std::string> passOn;
    // Anything that is not a recognised option is read as a size in MB through stoul. An option
    // with no value after it falls through to this case as well.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::stoi(argv[++i]);
            // Only --rounds and the sizes are collected in passOn for the namespaced child.
            passOn.insert(passOn.end(), {"--rounds", std::to_string(rounds)});
        } else if (argument == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (argument == "--delay-ms" && i + 1 < argc) {
            delayMs = std::stoi(argv[++i]);
        } else if (argument == "--relay-delay-ms" && i + 1 < argc) {
            relayDelayMs = std::stoi(argv[++i]);
        } else if (argument == "--in-namespace" && i + 1 < argc) {
            inNamespace = std::stoi(argv[++i]);
        } else {
            sizes.push_back(std::stoul(argument));
            passOn.push_back(argument);
        }
    }
    if (sizes.empty()) {
        sizes = {100, 1024};
    }
    // In delay mode this process uploads nothing. It returns the child's exit status, or 2 when
    // the namespace cannot be set up.
    if (delayMs > 0) {
        int code = 0;
        return RunDelayed(delayMs, passOn, code) ? code : 2;
    }

    try {
        TTempFolder work("ostrel-upload-bench");
        // The instance home is pointed at the temporary folder before anything below calls
        // KeyDirectory().
        SetInstanceHome(work.Path());
        std::vector<TDuel> duels;
        std::unique_ptr<TTestFtpServer> ftp;
        std::unique_ptr<TTestFtpServer> ftps;
        std::unique_ptr<TTestSshServer> ssh;
        std::unique_ptr<TDelayRelay> relay;
        // A relay delay measures SFTP only, whatever --only says.
        if (relayDelayMs > 0) {
            only = "sftp";
        }
        if (inNamespace == 0 && (only.empty() || only == "ftp")) {
            ftp = std::make_unique<TTestFtpServer>();
            duels.push_back(FtpDuel(*ftp, work.Path(), ""));
        }
        if (inNamespace == 0 && (only.empty() || only == "ftps")) {
            const TTestTlsFiles tls = MakeTestTlsFiles(work.Path() + "/tls");
            // FtpSettingsOf gives FtpSendFile no certificate path, so the authority certificate is
            // copied into the key directory under FtpCertificateFileName. curl gets the same file
            // through --cacert.
            fs::copy_file(tls.AuthorityCertificate, KeyDirectory() + FtpCertificateFileName);
            TFtpServerOptions options;
            options.TlsCertificate = tls.ServerCertificate;
            options.TlsKey = tls.ServerKey;
            ftps = std::make_unique<TTestFtpServer>(options);
            duels.push_back(FtpDuel(*ftps, work.Path(), tls.AuthorityCertificate));
        }
        if (only.empty() || only == "sftp") {
            ssh = std::make_unique<TTestSshServer>();
            // One key pair serves both SFTP contenders: TDmSFtp reads it from the key directory,
            // and sftp gets it through -i.
            MakeSshKeyPair(KeyDirectory() + "Private.ssl", "", TSshKeyFormat::OpenSsh);
            ssh->AuthorizeKey(KeyDirectory() + "Private.ssl.pub");
            std::string title = "SFTP (OpenSSH sshd)";
            int port = ssh->Port();
            // In the namespace the server's own port is used, since netem already delays all of lo
            // there.
            if (inNamespace > 0) {
                title = "SFTP (sshd), netem, " + std::to_string(inNamespace) + " ms round trip";
            } else if (relayDelayMs > 0) {
                // The relay is given half the round trip for each direction: 20 ms becomes 10000
                // µs.
                relay = std::make_unique<TDelayRelay>(
                    port, std::chrono::microseconds(relayDelayMs * 500));
                port = relay->Port();
                title = "SFTP (sshd), relay, " + std::to_string(relayDelayMs) + " ms round trip";
            }
            duels.push_back(SftpDuel(*ssh, port, work.Path(), title));
        }
        std::printf("uploads to servers on 127.0.0.1; machine: %ld cores\n",
                    sysconf(_SC_NPROCESSORS_ONLN));
        RunDuels(duels, sizes, rounds, work.Path());
        // The instance home is reset before the locals, the servers and the work folder among
        // them, go out of scope.
        SetInstanceHome("");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "upload_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
