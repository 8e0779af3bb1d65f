/*
 * Builds a throwaway TLS authority and server certificate with the openssl command, and runs a
 * Python FTP server on a free loopback port with its files under a temporary root folder. Every
 * path handed to openssl or to the server goes through HostPath, because these run as Linux
 * processes. TTestFtpServer keeps its options, so Start can restart the server with the same or
 * new options, and the destructor or Kill ends it.
 */
#include "support/ftp_server.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

constexpr const char* Python = "/usr/bin/python3";
constexpr const char* OpenSsl = "/usr/bin/openssl";
// Each start attempt may take up to 15 seconds to listen.
constexpr auto StartLimit = std::chrono::milliseconds(15000);

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Checks the stream only after writing, so either a failed open or a failed write throws.
    if (!out) {
        throw std::runtime_error("Cannot write " + path);
    }
}

}  // namespace

TTestTlsFiles MakeTestTlsFiles(const std::string& folder) {
    std::filesystem::create_directories(folder);
    // Only these three paths are returned. The authority key, request, extension file and serial
    // file stay in the folder.
    TTestTlsFiles files{folder + "/authority.pem", folder + "/server.pem", folder + "/server.key"};
    const std::string authorityKey = folder + "/authority.key";
    const std::string request = folder + "/server.csr";
    const std::string extensions = folder + "/server.ext";
    // A self-signed P-256 authority without a passphrase, valid for two days, that may sign
    // certificates.
    RunProgram({OpenSsl,
                "req",
                "-x509",
                "-newkey",
                "ec",
                "-pkeyopt",
                "ec_paramgen_curve:prime256v1",
                "-nodes",
                "-keyout",
                HostPath(authorityKey),
                "-out",
                HostPath(files.AuthorityCertificate),
                "-days",
                "2",
                "-subj",
                "/CN=Ostrel test authority",
                "-addext",
                "basicConstraints=critical,CA:TRUE",
                "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
    // The server's key and a signing request for CN 127.0.0.1.
    RunProgram({OpenSsl, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", HostPath(files.ServerKey), "-out", HostPath(request), "-subj",
                "/CN=127.0.0.1"});
    // The address also as a DNS name: libcurl's Schannel check of the Windows build
    // compares the host with the DNS names of the certificate only.
    WriteText(extensions,
              "basicConstraints=CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\n");
    // Signs the request with the authority. -CAcreateserial writes a new serial file beside the
    // authority certificate.
    RunProgram({OpenSsl, "x509", "-req", "-in", HostPath(request), "-CA",
                HostPath(files.AuthorityCertificate), "-CAkey", HostPath(authorityKey),
                "-CAcreateserial", "-out", HostPath(files.ServerCertificate), "-days", "2",
                "-extfile", HostPath(extensions)});
    return files;
}

TTestFtpServer::TTestFtpServer(TFtpServerOptions options) : options_(std::move(options)) {
    // The served files live in the temporary folder and go away with it.
    root_ = folder_.Path() + "/root";
    std::filesystem::create_directories(root_);
    Start();
}

TTestFtpServer::~TTestFtpServer() {
    process_.Stop();
}

void TTestFtpServer::Start(const TFtpServerOptions& options) {
    // The new options replace the old ones for this start and for any later restart.
    options_ = options;
    Start();
}

void TTestFtpServer::Start() {
    // Ends any running server before a new one takes its place.
    process_.Stop();
    // A port picked as free may be taken before the server binds it: try another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // On the first attempt an existing port is reused, so a restarted server keeps the port
        // clients already know. Any retry picks a new port.
        if (port_ == 0 || attempt > 0) {
            port_ = FreeLocalPort();
        }
        std::vector<std::string> argv = {
            Python,       std::string(OSTREL_TEST_SERVERS_DIR) + "/ftp_server.py",
            "--port",     std::to_string(port_),
            "--root",     HostPath(root_),
            "--user",     user_,
            "--password", password_};
        // Each option is passed only when set: strings when non-empty, counts when above zero,
        // flags when true.
        if (!options_.PassivePorts.empty()) {
            argv.insert(argv.end(), {"--passive-ports", options_.PassivePorts});
        }
        if (options_.ReadLimit > 0) {
            argv.insert(argv.end(), {"--read-limit", std::to_string(options_.ReadLimit)});
        }
        if (options_.DropTail > 0) {
            argv.insert(argv.end(), {"--drop-tail", std::to_string(options_.DropTail)});
        }
        if (!options_.CloseAfterCwd.empty()) {
            argv.insert(argv.end(), {"--close-after-cwd", options_.CloseAfterCwd});
        }
        if (!options_.NoSize.empty()) {
            argv.insert(argv.end(), {"--no-size", options_.NoSize});
        }
        if (options_.NoMdtm) {
            argv.push_back("--no-mdtm");
        }
        if (!options_.TlsCertificate.empty()) {
            // The key is passed only together with a certificate.
            argv.insert(argv.end(), {"--tls-certificate", HostPath(options_.TlsCertificate),
                                     "--tls-key", HostPath(options_.TlsKey)});
        }
        process_.Start(argv, folder_.Path() + "/server.log");
        if (WaitForLocalPort(port_, process_, StartLimit)) {
            return;
        }
        // Stops the server before the next attempt, so it cannot bind a port later.
        process_.Stop();
    }
    throw std::runtime_error("The FTP server did not start: " + Output());
}

void TTestFtpServer::Kill() {
    process_.Kill();
}

std::string TTestFtpServer::Output() const {
    return ReadWholeFile(folder_.Path() + "/server.log");
}
