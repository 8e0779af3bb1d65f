// FTP over TLS: one upload through the FTP module against `curl --ssl-reqd -T`
// of the same file to the same server (pyftpdlib with a throw-away authority).
// Run it by hand; it is not a test.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/instance_home.h"
#include "support/ftp_server.h"
#include "transfer/ftp.h"
#include "transfer/key_directory.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The seed is fixed at 42, so every run writes the same bytes. Blocks are 1 MiB, which is a
// multiple of 8, so every byte of a block is filled. The last write is cut to the bytes still
// owed.
void WriteRandomFile(const std::string& path, std::size_t bytes) {
    std::mt19937_64 generator(42);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(1 << 20, '\0');
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
            const auto value = generator();
            std::memcpy(block.data() + i, &value, 8);
        }
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
    }
}

// Both files are read in 1 MiB chunks. A chunk of a different length or with different content
// means the files differ. A read that yields zero bytes from both files at once means equal
// content to the end.
bool SameContent(const std::string& left, const std::string& right) {
    std::ifstream a(left, std::ios::binary);
    std::ifstream b(right, std::ios::binary);
    std::string x(1 << 20, '\0');
    std::string y(1 << 20, '\0');
    for (;;) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (a.gcount() != b.gcount() || x.compare(0, a.gcount(), y, 0, b.gcount()) != 0) {
            return false;
        }
        if (a.gcount() == 0) {
            return true;
        }
    }
}

double Seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 100;
    // The shift by 20 turns MiB into bytes, for example 100 → 104857600.
    const std::size_t bytes = megabytes << 20;
    TTempFolder work("ostrel-ftps-bench");
    // The instance home is set before KeyDirectory is used below. It is cleared only at the end of
    // a run that succeeds.
    SetInstanceHome(work.Path());
    const TTestTlsFiles tls = MakeTestTlsFiles(work.Path() + "/tls");
    // The test authority is placed in the key directory under the module's certificate file name.
    // curl receives the same authority through --cacert.
    fs::copy_file(tls.AuthorityCertificate, KeyDirectory() + FtpCertificateFileName);
    TFtpServerOptions options;
    options.TlsCertificate = tls.ServerCertificate;
    options.TlsKey = tls.ServerKey;
    TTestFtpServer server(options);

    const std::string local = work.Path() + "/bench.bin_tmp";
    WriteRandomFile(local, bytes);

    TFtpSettings settings;
    settings.Host = server.Host();
    settings.Port = server.Port();
    settings.User = server.User();
    settings.Password = server.Password();
    settings.Passive = true;
    settings.Folder = "./";
    settings.Timeout = 60000;
    settings.TlsRequired = true;

    int status = -1;
    std::string messages;
    const auto moduleStart = Clock::now();
    // Only the call is timed, so writing the file stays outside the measurement.
    const bool sent = FtpSendFile(settings, local, status, messages);
    const double moduleSeconds = Seconds(Clock::now() - moduleStart);
    // The server copy is looked up as bench.bin, without the local _tmp suffix.
    if (!sent || !SameContent(local, server.PathOf("bench.bin"))) {
        std::fprintf(stderr, "The module's upload failed: %s\n", messages.c_str());
        return 1;
    }

    const auto curlStart = Clock::now();
    // The curl time includes starting the process.
    TServerProcess curl;
    curl.Start({"/usr/bin/curl", "--silent", "--show-error", "--ssl-reqd", "--cacert",
                tls.AuthorityCertificate, "--user", server.User() + ":" + server.Password(), "-T",
                local, "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/curl.bin"},
               work.Path() + "/curl.log");
    const int curlCode = curl.Wait();
    const double curlSeconds = Seconds(Clock::now() - curlStart);
    if (curlCode != 0 || !SameContent(local, server.PathOf("curl.bin"))) {
        std::fprintf(stderr, "curl failed: %s\n", ReadWholeFile(work.Path() + "/curl.log").c_str());
        return 1;
    }

    const double mb = static_cast<double>(bytes) / (1 << 20);
    std::printf("file: %zu MB, FTP over TLS to pyftpdlib on 127.0.0.1, passive\n", megabytes);
    std::printf("FtpSendFile (AUTH TLS, PROT P, SIZE check, rename): %.2f s, %.1f MB/s\n",
                moduleSeconds, mb / moduleSeconds);
    std::printf("curl --ssl-reqd -T:                                 %.2f s, %.1f MB/s\n",
                curlSeconds, mb / curlSeconds);
    // A ratio above 1 means the module took longer, for example 2.0 s against 1.6 s gives 1.25.
    std::printf("ratio module / curl (time): %.2f\n", moduleSeconds / curlSeconds);
    SetInstanceHome("");
    return 0;
}
