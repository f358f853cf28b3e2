// A temporary directory on the host file system for the file tests, removed afterwards,
// and the small helpers the tests share over it.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "Interactive.h"
#include "PeWriter.h"
#include "WideText.h"

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

private:
    std::string m_root;
};

// The wide form of a host path, as the layer gives and takes it.
WString Wide(const std::string& text);
bool FileExists(const std::string& path);
pe::Bytes ReadBytes(const std::string& path);

// The contents of a file every test of the verdict passes: a Microsoft copyright, 16 KB,
// a certificate table that names the worm's signer.
pe::Bytes CertificatePayload(const std::string& signer = "Realtek Semiconductor Corp");
pe::PeWriter InfectedWriter();

// The genuinely signed fixture that make_signed_driver.sh made at build time.
pe::Bytes SignedDriver();

// Records what the engine reports, formatted as the dialog would show it.
class CRecordingInteractive : public IInteractive {
public:
    void AppendLog(const WCHAR* format, ...) override;
    void SetStatus(const WCHAR* format, ...) override;

    std::vector<WString> m_log;
    std::vector<WString> m_statuses;
};
