#include "HiveSeed.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr size_t kBaseBlock = 0x1000;
constexpr size_t kBin = 0x1000;
constexpr uint32_t kRootCell = 0x20; // offsets count from the first bin
constexpr uint32_t kRootSize = 88;
constexpr uint32_t kSecurityCell = kRootCell + kRootSize;
constexpr uint32_t kSecuritySize = 48;
constexpr uint32_t kNone = 0xFFFFFFFF;

void Put16(std::vector<uint8_t>& file, size_t at, uint16_t value)
{
    file[at] = static_cast<uint8_t>(value);
    file[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& file, size_t at, uint32_t value)
{
    Put16(file, at, static_cast<uint16_t>(value));
    Put16(file, at + 2, static_cast<uint16_t>(value >> 16));
}

uint32_t Get32(const std::vector<uint8_t>& file, size_t at)
{
    return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
           (static_cast<uint32_t>(file[at + 3]) << 24);
}

void PutText(std::vector<uint8_t>& file, size_t at, const char* text)
{
    std::memcpy(&file[at], text, std::strlen(text));
}

void WriteBaseBlock(std::vector<uint8_t>& file)
{
    PutText(file, 0, "regf");
    Put32(file, 4, 1);  // primary sequence
    Put32(file, 8, 1);  // secondary sequence: equal, so the hive is clean
    Put32(file, 20, 1); // version 1.3
    Put32(file, 24, 3);
    Put32(file, 28, 0); // a primary file
    Put32(file, 32, 1); // direct memory load
    Put32(file, 36, kRootCell);
    Put32(file, 40, kBin);
    Put32(file, 44, 1);
    uint32_t checksum = 0;
    for (size_t at = 0; at < 508; at += 4)
        checksum ^= Get32(file, at);
    Put32(file, 508, checksum == 0 ? 1 : checksum == kNone ? kNone - 1 : checksum);
}

void WriteRootKey(std::vector<uint8_t>& file, size_t cell)
{
    Put32(file, cell, static_cast<uint32_t>(-static_cast<int32_t>(kRootSize)));
    PutText(file, cell + 4, "nk");
    Put16(file, cell + 6, 0x2C);   // root key, not to be deleted, ASCII name
    Put32(file, cell + 32, kNone); // no subkeys
    Put32(file, cell + 36, kNone);
    Put32(file, cell + 44, kNone); // no values
    Put32(file, cell + 48, kSecurityCell);
    Put32(file, cell + 52, kNone); // no class name
    Put16(file, cell + 76, 4);
    PutText(file, cell + 80, "ROOT");
}

// A self-relative security descriptor with a null DACL, in a list of one.
void WriteSecurity(std::vector<uint8_t>& file, size_t cell)
{
    Put32(file, cell, static_cast<uint32_t>(-static_cast<int32_t>(kSecuritySize)));
    PutText(file, cell + 4, "sk");
    Put32(file, cell + 8, kSecurityCell);
    Put32(file, cell + 12, kSecurityCell);
    Put32(file, cell + 16, 1);      // referenced by the root key
    Put32(file, cell + 20, 20);     // descriptor length
    file[cell + 24] = 1;            // revision
    Put16(file, cell + 26, 0x8004); // self-relative, DACL present
}

} // namespace

bool WriteSeedHive(const std::string& path)
{
    std::vector<uint8_t> file(kBaseBlock + kBin, 0);
    WriteBaseBlock(file);
    const size_t bin = kBaseBlock;
    PutText(file, bin, "hbin");
    Put32(file, bin + 4, 0);
    Put32(file, bin + 8, kBin);
    WriteRootKey(file, bin + kRootCell);
    WriteSecurity(file, bin + kSecurityCell);
    Put32(file, bin + kSecurityCell + kSecuritySize, kBin - (kSecurityCell + kSecuritySize)); // the free rest
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out.flush());
}
