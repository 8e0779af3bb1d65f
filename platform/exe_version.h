#pragma once
// The file version of the executable, from the build (for example 1.0.0.0).

#include <string>

class TMExeVersion {
public:
    std::string FileVersion() const;
};
