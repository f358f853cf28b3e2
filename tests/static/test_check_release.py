#!/usr/bin/env python3
"""Shows that the static check passes the real resources and catches the faults that a
resource script or a build can plausibly introduce.

    test_check_release.py RESOURCES [--arch x86]

RESOURCES is the compiled resource object (or a .res file) of the build.
"""

import struct
import sys
import unittest

import check_release
import peresources
from check_release import LANG_EN_US, LANG_ZH_CN, RT_BITMAP, RT_DIALOG, RT_GROUP_ICON, RT_ICON, RT_MANIFEST

RESOURCES_PATH = None
ARCH = "x86"


def load_resources():
    with open(RESOURCES_PATH, "rb") as f:
        return peresources.load(f.read()).resources


def failures_of(resources):
    report = check_release.Report()
    check_release.check_resources(resources, ARCH, report)
    return report.failures


def replace_once(data, old, new):
    assert data.count(old) >= 1, f"fixture does not contain {old!r}"
    return data.replace(old, new, 1)


def dword(value):
    return struct.pack("<I", value)


def utf16(text):
    return text.encode("utf-16-le")


def without_manifest_language(resources):
    manifest = resources.pop((RT_MANIFEST, 1, LANG_EN_US))
    resources[(RT_MANIFEST, 1, LANG_ZH_CN)] = manifest


def truncate_banner(resources):
    key = (RT_BITMAP, 131, LANG_ZH_CN)
    resources[key] = resources[key][:-2]


def drop_last_icon_of_group(resources):
    key = (RT_GROUP_ICON, 130, LANG_ZH_CN)
    data = bytearray(resources[key][:-14])
    data[4:6] = struct.pack("<H", struct.unpack_from("<H", data, 4)[0] - 1)
    resources[key] = bytes(data)


def clear_one_mask_bit_of_transparent_pixel(resources):
    # The 32-bit image of group 5: its top-left corner is transparent.
    group = resources[(RT_GROUP_ICON, 5, LANG_ZH_CN)]
    image_id = struct.unpack_from("<H", group, 6 + 12)[0]
    key = (RT_ICON, image_id, LANG_ZH_CN)
    data = bytearray(resources[key])
    _, _, height, _, _, and_at, and_stride, _ = check_release.icon_image_layout(bytes(data))
    top_row = and_at + (height - 1) * and_stride
    data[top_row] &= 0x7F
    resources[key] = bytes(data)


def mutate(key, old, new):
    def apply(resources):
        resources[key] = replace_once(resources[key], old, new)
    return apply


DIALOG_100 = (RT_DIALOG, 100, LANG_ZH_CN)
DIALOG_102 = (RT_DIALOG, 102, LANG_ZH_CN)
MANIFEST = (RT_MANIFEST, 1, LANG_EN_US)
VERSION = (16, 1, LANG_ZH_CN)

# (what goes wrong, how to break the compiled resources, a piece of the expected failure)
FAULTS = [
    ("EDITTEXT's default ES_AUTOHSCROLL on the log", mutate(DIALOG_102, dword(0x50A10804), dword(0x50A10884)),
     "dialog 102 control 2"),
    ("a default push button in the main dialog", mutate(DIALOG_102, dword(0x50010000), dword(0x50010001)),
     "dialog 102 control 1"),
    ("main dialog without WS_VISIBLE", mutate(DIALOG_102, dword(0x90C800C8), dword(0x80C800C8)), "dialog 102 style"),
    ("About box with WS_EX_APPWINDOW", mutate(DIALOG_100, dword(0) + dword(0x80C800C8), dword(0x40000) +
                                              dword(0x80C800C8)), "dialog 100 extended style"),
    ("Chinese text stored without the UTF-8 code page", mutate(DIALOG_102, utf16("青蝎"), utf16("é\u009d")),
     "dialog 102 caption"),
    ("class stored as a name instead of the atom",
     mutate(DIALOG_100, b"\xff\xff\x80\x00" + utf16("确定"), utf16("B\0") + utf16("确定")), "dialog 100 control 3"),
    ("copyright line without the sign", mutate(DIALOG_100, utf16("\u00a9"), utf16("c")), "copyright sign"),
    ("banner two bytes short", truncate_banner, "bitmap 131 size"),
    ("manifest in the program's language", without_manifest_language, "(24, 1, 1033) (type, id, language) is missing"),
    ("manifest asking for the invoker's rights",
     mutate(MANIFEST, b'"requireAdministrator"', b'"asInvoker"'), "requested execution level"),
    ("common controls of version 5", mutate(MANIFEST, b'version="6.0.0.0"', b'version="5.8.0.0"'),
     "common-controls dependency"),
    ("icon group 130 with seven images", drop_last_icon_of_group, "icon group 130 images"),
    ("AND mask showing a transparent pixel", clear_one_mask_bit_of_transparent_pixel, "AND mask and alpha disagree"),
    ("version strings in the English table", mutate(VERSION, utf16("080404b0"), utf16("040904b0")), "string tables"),
    ("version 1.0.0.0", mutate(VERSION, utf16("1.0.0.1"), utf16("1.0.0.0")), "version string FileVersion"),
    ("translation to code page 936", mutate(VERSION, struct.pack("<HH", 0x804, 1200), struct.pack("<HH", 0x804, 936)),
     "Translation"),
]


class CompiledResources(unittest.TestCase):
    def test_pass_the_check(self):
        self.assertEqual(failures_of(load_resources()), [])

    def test_each_fault_is_reported(self):
        for what, apply, expected in FAULTS:
            with self.subTest(what):
                resources = load_resources()
                apply(resources)
                failures = failures_of(resources)
                self.assertTrue(any(expected in f for f in failures), f"{expected!r} not among {failures}")


# ---------------------------------------------------------------------------
# Minimal files built byte by byte, for the reader and the header checks.


def coff_with_resource_loop():
    """An object whose resource root lists itself as its own subdirectory."""
    directory = bytes(12) + struct.pack("<HH", 0, 1) + struct.pack("<II", 3, 0x80000000)
    header = struct.pack("<HHIIIHH", peresources.MACHINE_I386, 1, 0, 0, 0, 0, 0)
    section = b".rsrc\0\0\0" + struct.pack("<IIIIIIHHI", 0, 0, len(directory), 20 + 40, 0, 0, 0, 0, 0)
    return header + section + directory


KERNEL32 = ("KERNEL32.dll", ("GetLastError", "ExitProcess"))


def pe32(machine=peresources.MACHINE_I386, subsystem=2, subsystem_version=(4, 0), imports=(KERNEL32,),
         time_stamp=0, debug_directory=(0, 0)):
    """A PE32 image with one section that holds its import table and nothing else.

    imports: (DLL name, functions) pairs; a function is a name or an ordinal number.
    """
    section_rva, raw = 0x1000, 0x200
    descriptors_size = 20 * (len(imports) + 1)
    tables_size = sum(4 * (len(functions) + 1) for _, functions in imports)
    names = b""

    def add_name(data):
        nonlocal names
        rva = section_rva + descriptors_size + tables_size + len(names)
        names += data + b"\0" * (1 + len(data) % 2)
        return rva

    descriptors, tables = b"", b""
    for dll, functions in imports:
        table_rva = section_rva + descriptors_size + len(tables)
        for function in functions:
            entry = 0x80000000 | function if isinstance(function, int) else add_name(b"\0\0" + function.encode())
            tables += struct.pack("<I", entry)
        tables += bytes(4)
        descriptors += struct.pack("<IIIII", table_rva, 0, 0, add_name(dll.encode()), table_rva)
    idata = descriptors + bytes(20) + tables + names
    dos = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40)
    file_header = struct.pack("<HHIIIHH", machine, 1, time_stamp, 0, 0, 224, 0x0102)
    optional = bytearray(224)
    struct.pack_into("<H", optional, 0, 0x10B)
    struct.pack_into("<HH", optional, 40, 4, 0)
    struct.pack_into("<HH", optional, 48, *subsystem_version)
    struct.pack_into("<H", optional, 68, subsystem)
    struct.pack_into("<I", optional, 92, 16)
    struct.pack_into("<II", optional, 96 + 8, section_rva, len(idata))
    struct.pack_into("<II", optional, 96 + 8 * 6, *debug_directory)
    section = b".idata\0\0" + struct.pack("<IIIIIIHHI", len(idata), section_rva, len(idata), raw, 0, 0, 0, 0, 0)
    head = dos + b"PE\0\0" + file_header + bytes(optional) + section
    return head + bytes(raw - len(head)) + idata


def header_failures(data):
    image = peresources.load(data)
    report = check_release.Report()
    check_release.check_headers(image, report)
    check_release.check_imports(image, report)
    return report.failures


# A list standing in for the reviewed one, so that the cases below do not depend on what
# the release happens to import today.
ALLOWED_IMPORTS = {("kernel32.dll", "GetLastError"), ("kernel32.dll", "ExitProcess"),
                   ("user32.dll", "MessageBoxW"), ("msvcrt.dll", "malloc")}


def header_failures(data):
    image = peresources.load(data)
    report = check_release.Report()
    check_release.check_headers(image, report)
    check_release.check_imports(image, report, ALLOWED_IMPORTS)
    return report.failures


class Headers(unittest.TestCase):
    def test_release_like_image_passes(self):
        imports = (KERNEL32, ("USER32.dll", ("MessageBoxW",)), ("msvcrt.dll", ("malloc",)))
        self.assertEqual(header_failures(pe32(imports=imports)), [])

    def test_faults_are_reported(self):
        cases = [
            ("64-bit machine", pe32(machine=peresources.MACHINE_AMD64), "machine"),
            ("console subsystem", pe32(subsystem=3), "subsystem: 3"),
            ("needs Windows Vista", pe32(subsystem_version=(6, 0)), "subsystem version (6, 0)"),
            ("runtime DLL beside the system's", pe32(imports=(KERNEL32, ("libstdc++-6.dll", ("_ZSt9terminatev",)))),
             "libstdc++-6.dll"),
            ("no imports at all", pe32(imports=()), "imports nothing"),
            ("restart registration imported, not looked up",
             pe32(imports=(("KERNEL32.dll", ("GetLastError", "RegisterApplicationRestart", "ExitProcess")),)),
             "imports RegisterApplicationRestart from KERNEL32.dll"),
            ("a listed DLL, a function of another DLL", pe32(imports=(KERNEL32, ("USER32.dll", ("malloc",)))),
             "imports malloc from USER32.dll"),
            ("a listed name in another case", pe32(imports=(("KERNEL32.dll", ("getLastError",)),)),
             "imports getLastError"),
            ("import by ordinal", pe32(imports=(("KERNEL32.dll", ("GetLastError", 17)),)), "imports #17"),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                failures = header_failures(data)
                self.assertTrue(any(expected in f for f in failures), f"{expected!r} not among {failures}")

    def test_reviewed_list_leaves_out_the_restart_registration(self):
        allowed = check_release.load_xp_imports()
        self.assertIn(("kernel32.dll", "GetProcAddress"), allowed)
        self.assertNotIn(("kernel32.dll", "RegisterApplicationRestart"), allowed)


# What a console program imports, all of it on the reviewed list.
CONSOLE_IMPORTS = (("KERNEL32.dll", ("GetStdHandle", "WriteFile")),)


def console(**fields):
    return pe32(**{"subsystem": 3, "imports": CONSOLE_IMPORTS, **fields})


class Scanner(unittest.TestCase):
    """zorvak-scan.exe: a console program, checked for headers and imports alone."""

    def failures(self, data, reproducible=False):
        return check_release.check_file(data, program="scanner", reproducible=reproducible)

    def test_console_program_passes(self):
        self.assertEqual(self.failures(console()), [])

    def test_faults_are_reported(self):
        cases = [
            ("a window program", console(subsystem=2), "subsystem: 2"),
            ("imports what Windows XP lacks", console(imports=(("KERNEL32.dll", ("GetTickCount64",)),)),
             "imports GetTickCount64 from KERNEL32.dll"),
            ("the resources alone, not an image", open(RESOURCES_PATH, "rb").read(), "kind of file"),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                failures = self.failures(data)
                self.assertTrue(any(expected in f for f in failures), f"{expected!r} not among {failures}")


class TimeStamps(unittest.TestCase):
    def test_undated_image_passes(self):
        self.assertEqual(check_release.check_file(console(), program="scanner", reproducible=True), [])

    def test_dates_are_reported(self):
        cases = [
            ("link time stamp", console(time_stamp=0x5F000000), "link time stamp: 1593835520"),
            ("debug directory", console(debug_directory=(0x1100, 28)), "debug directory"),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                failures = check_release.check_file(data, program="scanner", reproducible=True)
                self.assertTrue(any(expected in f for f in failures), f"{expected!r} not among {failures}")
                self.assertEqual(check_release.check_file(data, program="scanner"), [])

    def test_dated_resource_directory_is_reported(self):
        # The build's own resource object, its root directory dated as a resource compiler may.
        with open(RESOURCES_PATH, "rb") as f:
            data = bytearray(f.read())
        image = peresources.load(bytes(data))
        self.assertEqual(image.kind, "coff", "the fixture is the resource object")
        self.assertTrue(image.resource_time_stamps)
        report = check_release.Report()
        check_release.check_time_stamps(image, report)
        self.assertFalse(any("resource directories" in f for f in report.failures), report.failures)
        rsrc = next(s for s in peresources._sections(peresources.Reader(data), 0) if s.name.startswith(".rsrc"))
        struct.pack_into("<I", data, rsrc.raw_offset + 4, 0x5F000000)
        report = check_release.Report()
        check_release.check_time_stamps(peresources.load(bytes(data)), report)
        self.assertIn("resource directories dated ['0x5f000000']", report.failures)


class DamagedFiles(unittest.TestCase):
    def test_refused_cleanly(self):
        image = pe32()
        cases = [
            ("resource directory that contains itself", coff_with_resource_loop(), "reached twice"),
            ("PE cut inside its import table", image[:0x200 + 10], "outside"),
            ("PE header offset past the end", image[:0x3C] + struct.pack("<I", 0xFFFFFFF0) + image[0x40:], "outside"),
            ("not an image at all", b"GIF89a" + bytes(64), "neither"),
        ]
        for what, data, expected in cases:
            with self.subTest(what):
                failures = check_release.check_file(data)
                self.assertTrue(failures and expected in failures[0], f"{expected!r} not in {failures}")


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--arch" in args:
        at = args.index("--arch")
        ARCH = args[at + 1]
        del args[at:at + 2]
    if not args:
        sys.exit(__doc__)
    RESOURCES_PATH = args.pop(0)
    unittest.main(argv=[sys.argv[0]] + args)
