// The driver files that the verdict and sweep tests share, and small helpers over them.
#pragma once

#include <string>

#include "PeWriter.h"
#include "WString.h"

WString Wide(const std::string& text);
bool FileExists(const std::string& path);
pe::Bytes ReadBytes(const std::string& path);

// The contents of a file every test of the verdict passes: a Microsoft copyright, 16 KB,
// a certificate table that names the worm's signer.
pe::Bytes CertificatePayload(const std::string& signer = "Realtek Semiconductor Corp");
pe::PeWriter InfectedWriter();

// The genuinely signed fixture that tests/support/make_signed_driver.sh made at build time
// (defined in builds that have the signing tools).
pe::Bytes SignedDriver();
