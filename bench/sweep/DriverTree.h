// A generated drivers directory for the sweep benchmark: 500 files of realistic sizes,
// mostly PE files with version resources, a few of them the worm's signed driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FileKind {
    NotPe,           // .inf, .dat and the like
    ForeignPe,       // another vendor's copyright: the verdict never opens it
    MicrosoftLarge,  // Microsoft copyright, outside the size window
    MicrosoftSigned, // Microsoft copyright, in the window, another signer
    Infected,        // the genuinely signed fixture
};

const char* FileKindName(FileKind kind);

struct TreeFile {
    std::string name;
    FileKind kind;
    std::uint64_t size;
};

// Writes root/Windows/System32/Drivers and returns what it holds, in writing order.
std::vector<TreeFile> WriteDriverTree(const std::string& root, const std::string& signedDriver);
std::string DriversDirectory(const std::string& root);
