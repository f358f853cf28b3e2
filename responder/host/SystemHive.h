// The offline SYSTEM hive as a file: opened beneath the Windows directory by the file
// layer's rules, its base block checked before hivex reads it, and written back once, whole.
#pragma once

#include <hivex.h>

#include <memory>

#include "Descriptor.h"
#include "WString.h"

class SystemHive {
public:
    SystemHive() = default;
    SystemHive(const SystemHive&) = delete;
    SystemHive& operator=(const SystemHive&) = delete;

    // Opens the hive of systemRoot. For writing, a hive whose logs Windows has not yet
    // applied is refused. False with error.
    bool Open(const WString& systemRoot, bool forWriting, WString& error);
    hive_h* Get() const { return m_hive.get(); }

    // Keeps the file as it is now under copyPath, a new name, then puts the changed hive
    // in its place: written beside it, flushed, renamed over it. False with error.
    bool Commit(const WString& copyPath, WString& error);

private:
    struct HiveCloser {
        void operator()(hive_h* hive) const { hivex_close(hive); }
    };
    bool CheckBaseBlock(bool forWriting, WString& error);

    Descriptor m_fd; // outlives m_hive, which hivex opened through it
    unsigned long long m_size = 0;
    WString m_path;
    std::unique_ptr<hive_h, HiveCloser> m_hive;
};

// The hive's path below the Windows directory.
WString SystemHivePath(const WString& systemRoot);
