// ostrel-generate: creates a back-office SQLite database (and optionally its ODBC data
// source). Run with --help for the options.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <string>

#include "tools/backoffice_generator.h"

namespace {

// Printed on stdout for --help and on stderr with a usage error.
const char* const kUsage =
    "Usage: ostrel-generate --output FILE [options]\n"
    "  --output FILE             the SQLite database to create\n"
    "  --replace                 replace FILE when it exists\n"
    "  --seed N                  seed of the content (default 1)\n"
    "  --start YYYY-MM-DD        first day with sales (default 2024-01-01)\n"
    "  --days N                  days with sales (default 7)\n"
    "  --receipts-per-day N      receipts a day (default 200)\n"
    "  --items-per-receipt N     items per receipt on average (default 5)\n"
    "  --documents-per-day N     documents a day, all types (default 10)\n"
    "  --registers N             active cash registers, 1..98 (default 3)\n"
    "  --warehouses N            warehouses (default 2)\n"
    "  --goods N                 products (default 500)\n"
    "  --shop-id TEXT            shop identifier (default OSTREL-001)\n"
    "  --dsn NAME                also write an ODBC data source NAME for the file\n"
    "  --odbc-ini FILE           the odbc.ini to write it into (default ~/.odbc.ini)\n"
    "  --driver VALUE            Driver= value (default: the SQLite3 ODBC driver library)\n";

// Accepts only text that std::stoi reads completely. "12x" stops after 2 characters and raises
// std::invalid_argument, which main reports with exit status 1. Numbers out of int range raise
// from std::stoi itself.
int ToInt(const std::string& text) {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used != text.size()) {
        throw std::invalid_argument(text);
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    TGeneratorOptions options;
    std::string dsn;
    std::string iniPath;
    std::string driver;
    // The options that take a value, each lambda storing into options or the data-source settings.
    // --replace and --help take none and are handled before the lookup.
    const std::map<std::string, std::function<void(const std::string&)>> valued = {
        {"--output", [&](const std::string& v) { options.output = v; }},
        {"--seed", [&](const std::string& v) { options.seed = std::stoull(v); }},
        {"--start", [&](const std::string& v) { options.startDate = v; }},
        {"--days", [&](const std::string& v) { options.days = ToInt(v); }},
        {"--receipts-per-day", [&](const std::string& v) { options.receiptsPerDay = ToInt(v); }},
        {"--items-per-receipt", [&](const std::string& v) { options.itemsPerReceipt = ToInt(v); }},
        {"--documents-per-day", [&](const std::string& v) { options.documentsPerDay = ToInt(v); }},
        {"--registers", [&](const std::string& v) { options.registers = ToInt(v); }},
        {"--warehouses", [&](const std::string& v) { options.warehouses = ToInt(v); }},
        {"--goods", [&](const std::string& v) { options.goods = ToInt(v); }},
        {"--shop-id", [&](const std::string& v) { options.shopId = v; }},
        {"--dsn", [&](const std::string& v) { dsn = v; }},
        {"--odbc-ini", [&](const std::string& v) { iniPath = v; }},
        {"--driver", [&](const std::string& v) { driver = v; }},
    };
    try {
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            // --help ends the run at once with status 0, even after other options; an unknown
            // option before it has already returned 2.
            if (arg == "--help" || arg == "-h") {
                std::fputs(kUsage, stdout);
                return 0;
            }
            if (arg == "--replace") {
                options.replace = true;
                continue;
            }
            std::string value;
            // Both "--days=3" and "--days 3" work. An option last on the line with no '=' gets an
            // empty value: "--output" alone leaves output empty and gives the usage error, and
            // "--days" alone makes ToInt raise.
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg.resize(equals);
            } else if (i + 1 < argc) {
                value = argv[++i];
            }
            // The name, cut at '=', must match an entry exactly, so "--Days" is unknown.
            const auto found = valued.find(arg);
            if (found == valued.end()) {
                std::fprintf(stderr, "unknown option %s\n%s", arg.c_str(), kUsage);
                return 2;
            }
            found->second(value);
        }
        // --output is the only option that must be given.
        if (options.output.empty()) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        // Only the generation is timed, not the writing of the data source.
        const auto started = std::chrono::steady_clock::now();
        const TGeneratorCounts counts = GenerateBackOffice(options);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf(
            "%s: %lld receipts, %lld receipt items, %lld documents, %lld document items "
            "in %.1f s\n",
            options.output.c_str(), counts.receipts, counts.receiptItems, counts.documents,
            counts.documentItems, seconds);
        // The data source is written only after the database was created, and it points at the
        // --output path.
        if (!dsn.empty()) {
            if (iniPath.empty()) {
                // With HOME unset, the file is ./.odbc.ini in the current directory.
                const char* home = std::getenv("HOME");
                iniPath = std::string(home ? home : ".") + "/.odbc.ini";
            }
            WriteOdbcDataSource(iniPath, dsn, options.output, driver);
            std::printf("data source %s written to %s\n", dsn.c_str(), iniPath.c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel-generate: %s\n", error.what());
        return 1;
    }
    return 0;
}
