// Writes the unsigned driver-like PE that make_signed_driver.sh signs: a version resource
// naming Microsoft as the copyright holder, sized so that it stays inside the verdict's
// size window once the signature is appended.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "PeWriter.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT TOTAL_SIZE\n", argv[0]);
        return 2;
    }
    try {
        const pe::VersionInfo version = pe::SimpleVersion({
            {u"CompanyName", u"Microsoft Corporation"},
            {u"FileDescription", u"Realtek RTL8139 NIC driver"},
            {u"FileVersion", u"5.1.2600.0"},
            {u"InternalName", u"rtl8139.sys"},
            {u"LegalCopyright", u"\u00A9 Microsoft Corporation. All rights reserved."},
            {u"OriginalFilename", u"rtl8139.sys"},
            {u"ProductName", u"Microsoft\u00AE Windows\u00AE Operating System"},
            {u"ProductVersion", u"5.1.2600.0"},
        });
        pe::SaveFile(argv[1],
                     pe::PeWriter().Version(version).TotalSize(std::strtoul(argv[2], nullptr, 10)).Build());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
