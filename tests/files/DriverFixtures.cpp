/*
 * Supplies the driver images and host-file helpers that the file tests build on. InfectedWriter
 * returns a builder already set up to pass every verdict check. A test changes one property
 * (version strings, certificate table or total size) and calls Build to get a file that fails
 * exactly that check. ReadBytes and FileExists read back what a sweep left on disk.
 */
#include "DriverFixtures.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include "HostName.h"

WString Wide(const std::string& text)
{
    return FromUtf8Escaped(text); // a host path: its bytes, UTF-8 or not
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

pe::Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file throws instead of returning an empty buffer, so a test cannot
    // mistake it for an empty file.
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return pe::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

pe::Bytes CertificatePayload(const std::string& signer)
{
    // Enough of a signer's distinguished name to look like one, in DER's plain ASCII.
    return pe::AsciiBytes(
        "0\x82\x01\x0a\x31\x0b\x30\x09\x06\x03U\x04\x06\x13\x02TW1#0!\x06\x03U\x04\x0a\x13\x1a" + signer +
        "1\x13\x30\x11\x06\x03U\x04\x03\x13\x0aSign CA");
}

pe::PeWriter InfectedWriter()
{
    pe::PeWriter writer;
    writer
        .Version(pe::SimpleVersion({{u"CompanyName", u"Microsoft Corporation"},
                                    {u"LegalCopyright", u"(C) Microsoft Corporation. All rights reserved."}}))
        .Certificate(pe::CertificateTable(CertificatePayload()))
        .TotalSize(0x4000);
    return writer;
}

#ifdef ZORVAK_SIGNED_DRIVER
pe::Bytes SignedDriver()
{
    return ReadBytes(ZORVAK_SIGNED_DRIVER);
}
#endif
