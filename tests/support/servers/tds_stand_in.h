#pragma once
// The stand-in TDS server (tests/support/servers/tds_login_server.py) on 127.0.0.1 under
// the data source OstrelTds of the process, reached through FreeTDS (tdsodbc). Every
// server of the process takes the same port, so that the odbc.ini the driver manager
// has read (and keeps) stays true.

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "database/database.h"
#include "support/servers/child_process.h"

inline constexpr char kFreeTdsDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";

class TTdsStandIn {
public:
    // `arguments`: the server's options after --port (user, password, mode).
    explicit TTdsStandIn(const std::vector<std::string>& arguments) {
        SetOdbcIniForProcess(OdbcIni());
        const int port = Port();
        std::vector<std::string> argv{
            "/usr/bin/python3",
            std::string(OSTREL_SOURCE_DIR) + "/tests/support/servers/tds_login_server.py", "--port",
            std::to_string(port)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        for (int attempt = 0; attempt < 5; ++attempt) {
            server_.Start(argv, folder_.Path() + "/server.log");
            if (WaitForLocalPort(port, server_, std::chrono::seconds(15))) {
                return;
            }
            server_.Stop();
        }
    }
    ~TTdsStandIn() { server_.Stop(); }

    // The odbc.ini that defines OstrelTds (for the process, and for programs it starts).
    static std::string OdbcIni() {
        static TTempFolder iniFolder{"ostrel-tds-ini"};
        static const std::string path = [] {
            std::ofstream ini(iniFolder.Path() + "/odbc.ini");
            ini << "[OstrelTds]\nDriver=" << kFreeTdsDriver << "\nServer=127.0.0.1\nPort=" << Port()
                << "\nTDS_Version=7.4\nClientCharset=UTF-8\n";
            return iniFolder.Path() + "/odbc.ini";
        }();
        return path;
    }
    TTdsStandIn(const TTdsStandIn&) = delete;
    TTdsStandIn& operator=(const TTdsStandIn&) = delete;

    // What the server reported on stdout: logins, statements, stalls, cancels.
    std::string Output() const { return ReadWholeFile(folder_.Path() + "/server.log"); }

private:
    static int Port() {
        static const int port = FreeLocalPort();
        return port;
    }

    TTempFolder folder_{"ostrel-tds"};
    TServerProcess server_;
};
