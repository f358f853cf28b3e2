// The class library's shell manager. This program creates one, as dialog programs do,
// and makes no use of it: nothing to do beyond existing.
#pragma once

class CShellManager {
public:
    CShellManager() = default;
    CShellManager(const CShellManager&) = delete;
    CShellManager& operator=(const CShellManager&) = delete;
};
