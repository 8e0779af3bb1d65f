#pragma once
// A new, empty folder under the system's temporary folder, for one test; its path
// uses '/' as the code does inside (also on Windows).

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

inline std::filesystem::path MakeTempDirectory(const std::string& prefix) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + ".";
        for (int i = 0; i < 8; ++i) {
            name += kLetters[random() % (sizeof kLetters - 1)];
        }
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            return std::filesystem::path((base / name).generic_string());
        }
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.string());
}
