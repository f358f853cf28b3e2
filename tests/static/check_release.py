#!/usr/bin/env python3
"""Static check of zorvak_killer_gui.exe, the 32-bit release build, and of zorvak-scan.exe.

Given the executable, checks its headers (i386, PE32, GUI, loads on Windows XP), that it
imports only functions on the reviewed list of those Windows XP SP3 has (xp_imports.txt),
and its resources as compiled: dialog templates 100 and 102,
string 101, bitmap 131, icon groups 130 and 5, manifest and version block. Given the
compiled resource object or a .res file, checks the resources alone.

    check_release.py FILE [--arch x86] [--program dialog|scanner] [--reproducible]

--arch amd64 --program scanner checks the 64-bit zorvak-scan.exe: AMD64, PE32+, no newer than
Windows 7 SP1 x64, imports from system DLLs only (XP x64's functions are not asked for).

--program scanner checks zorvak-scan.exe: the same headers and imports, but a console
program without resources. --reproducible also checks that nothing in the image is dated:
no link time stamp, none in the resource directories, no debug directory.

For an executable, the resource list is also compared with that of icoutils' wrestool,
when it is installed, as a second opinion on the reader.

Prints every mismatch and exits with 1 when there is one.
"""

import argparse
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import peresources

RT_ICON, RT_BITMAP, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 2, 5, 6, 14, 16, 24
LANG_ZH_CN = 2052
LANG_EN_US = 1033

SUBSYSTEM_WINDOWS_GUI = 2
SUBSYSTEM_WINDOWS_CUI = 3
SUBSYSTEMS = {"dialog": SUBSYSTEM_WINDOWS_GUI, "scanner": SUBSYSTEM_WINDOWS_CUI}
WINDOWS_XP = (5, 1)
WINDOWS_7 = (6, 1)
FILE_EXECUTABLE_IMAGE = 0x0002
FILE_32BIT_MACHINE = 0x0100
FILE_DLL = 0x2000

XP_IMPORTS_PATH = Path(__file__).with_name("xp_imports.txt")

BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82
TITLE = "青蝎病毒（Worm.Win32.Zorvak）专杀工具 1.0版"


class Dialog:
    def __init__(self, style, ex_style, rect, caption, controls):
        self.style, self.ex_style, self.rect, self.caption, self.controls = style, ex_style, rect, caption, controls


class Control:
    def __init__(self, id, window_class, text, rect, style, ex_style=0):
        self.id, self.window_class, self.text, self.rect = id, window_class, text, rect
        self.style, self.ex_style = style, ex_style

    def row(self):
        return (self.id, self.window_class, self.text, self.rect, hex(self.style), hex(self.ex_style))


DIALOG_FONT = (9, 0, 0, 1, "MS Shell Dlg")

EXPECTED_DIALOGS = {
    100: Dialog(0x80C800C8, 0, (0, 0, 199, 69), "关于", [
        Control(-1, STATIC, TITLE, (12, 14, 174, 8), 0x50020080),
        Control(-1, STATIC, None, (61, 32, 66, 8), 0x50020000),  # the copyright line, checked apart
        Control(1, BUTTON, "确定", (65, 48, 50, 14), 0x50030001),
    ]),
    102: Dialog(0x90C800C8, 0x40000, (0, 0, 243, 179), TITLE, [
        Control(2, BUTTON, "退出", (186, 158, 50, 14), 0x50010000),
        Control(1001, EDIT, "", (7, 76, 229, 81), 0x50A10804),
        Control(1002, BUTTON, "开始扫描", (7, 158, 50, 14), 0x50010000),
        Control(1003, STATIC, "Static", (7, 65, 229, 8), 0x50020000),
        Control(-1, STATIC, 131, (7, 7, 236, 58), 0x5000000E),
    ]),
}

BANNER_SIZE = 42270
BANNER_FIELDS = {"biSize": 40, "biWidth": 402, "biHeight": 102, "biPlanes": 1, "biBitCount": 8,
                 "biCompression": 0, "biXPelsPerMeter": 2834, "biYPelsPerMeter": 2834,
                 "biClrUsed": 255, "biClrImportant": 255}
BITMAPINFOHEADER = ("biSize", "biWidth", "biHeight", "biPlanes", "biBitCount", "biCompression",
                    "biSizeImage", "biXPelsPerMeter", "biYPelsPerMeter", "biClrUsed", "biClrImportant")

# (width, height, bits per pixel) of the images of each icon group.
EXPECTED_ICON_GROUPS = {
    130: sorted([(16, 16, 4), (16, 16, 8), (16, 16, 32), (32, 32, 4), (32, 32, 8), (32, 32, 32),
                 (48, 48, 8), (48, 48, 32)]),
    5: [(32, 32, 32)],
}

VERSION_STRINGS = {"FileDescription": "zorvak_killer_gui", "OriginalFilename": "zorvak_killer_gui.exe",
                   "FileVersion": "1.0.0.1", "ProductVersion": "1.0.0.1"}
VERSION_OWN_STRINGS = ("CompanyName", "InternalName", "LegalCopyright", "ProductName")

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
WINDOWS_SETTINGS = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"


class Report:
    def __init__(self):
        self.failures = []

    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    def equal(self, what, actual, expected):
        return self.expect(actual == expected, f"{what}: {actual!r}, expected {expected!r}")


# ---------------------------------------------------------------------------
# Headers and imports


def check_headers(image, report, subsystem=SUBSYSTEM_WINDOWS_GUI, arch="x86"):
    flags = image.characteristics
    if arch == "amd64":
        # The 64-bit scanner: any system from Windows 7 SP1 x64 on.
        report.equal("machine", hex(image.machine), hex(peresources.MACHINE_AMD64))
        report.equal("optional header magic (PE32+)", hex(image.optional_magic), hex(0x20B))
        oldest = WINDOWS_7
        report.expect(flags & FILE_EXECUTABLE_IMAGE and not flags & FILE_DLL,
                      f"characteristics {flags:#x} are not those of an executable")
    else:
        report.equal("machine", hex(image.machine), hex(peresources.MACHINE_I386))
        report.equal("optional header magic (PE32)", hex(image.optional_magic), hex(0x10B))
        oldest = WINDOWS_XP
        report.expect(flags & FILE_EXECUTABLE_IMAGE and flags & FILE_32BIT_MACHINE and not flags & FILE_DLL,
                      f"characteristics {flags:#x} are not those of a 32-bit executable")
    name = "Windows XP" if oldest == WINDOWS_XP else "Windows 7"
    report.equal("subsystem", image.subsystem, subsystem)
    report.expect(image.subsystem_version <= oldest,
                  f"subsystem version {image.subsystem_version} is newer than {name}")
    report.expect(image.os_version <= oldest, f"OS version {image.os_version} is newer than {name}")


def check_time_stamps(image, report):
    """A build of the same sources must not differ by when it ran."""
    report.equal("link time stamp", image.time_stamp, 0)
    dated = sorted({stamp for stamp in image.resource_time_stamps if stamp})
    report.expect(not dated, f"resource directories dated {[hex(stamp) for stamp in dated]}")
    report.equal("debug directory (rva, size), whose entries are dated", image.debug_directory, (0, 0))


def load_xp_imports(path=XP_IMPORTS_PATH):
    """The reviewed list as a set of (DLL name in lower case, function name)."""
    allowed = set()
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            dll, function = line.split()
            allowed.add((dll.lower(), function))
    return allowed


def check_imports(image, report, allowed=None, functions_too=True):
    """Only system DLLs; with functions_too, only the functions of the reviewed XP SP3 list."""
    allowed = load_xp_imports() if allowed is None else allowed
    allowed_dlls = {dll for dll, _ in allowed}
    report.expect(image.imports, "the executable imports nothing")
    for dll, functions in image.imports:
        report.expect(dll.lower() in allowed_dlls, f"imports {dll}, which is not a system DLL")
        if not functions_too:
            continue
        for function in functions:
            # Function names are case-sensitive to the loader; DLL names are not.
            report.expect((dll.lower(), function) in allowed,
                          f"imports {function} from {dll}, which is not on the reviewed list of Windows XP "
                          f"SP3 functions ({XP_IMPORTS_PATH.name})")


# ---------------------------------------------------------------------------
# Resource tree


def expected_keys():
    keys = {(RT_DIALOG, 100, LANG_ZH_CN), (RT_DIALOG, 102, LANG_ZH_CN), (RT_STRING, 101 // 16 + 1, LANG_ZH_CN),
            (RT_BITMAP, 131, LANG_ZH_CN), (RT_GROUP_ICON, 130, LANG_ZH_CN), (RT_GROUP_ICON, 5, LANG_ZH_CN),
            (RT_VERSION, 1, LANG_ZH_CN), (RT_MANIFEST, 1, LANG_EN_US)}
    return keys


def check_tree(resources, report):
    keys = set(resources)
    for key in sorted(expected_keys() - keys):
        report.expect(False, f"resource {key} (type, id, language) is missing")
    for key in sorted(keys - expected_keys(), key=repr):
        if key[0] == RT_ICON:
            report.equal(f"language of icon image {key[1]}", key[2], LANG_ZH_CN)
        else:
            report.expect(False, f"unexpected resource {key} (type, id, language)")


# ---------------------------------------------------------------------------
# Dialog templates


def read_sz_or_ord(reader, at):
    if reader.u16(at) == 0xFFFF:
        return reader.u16(at + 2), at + 4
    return reader.wstring_z(at)


def align4(at):
    return (at + 3) & ~3


def parse_dialog(data):
    """Parses a DLGTEMPLATEEX; returns (Dialog, font tuple or None, menu, class)."""
    r = peresources.Reader(data)
    if r.u16(0) != 1 or r.u16(2) != 0xFFFF:
        raise peresources.FormatError("not an extended dialog template")
    ex_style, style, count = r.u32(8), r.u32(12), r.u16(16)
    rect = (r.i16(18), r.i16(20), r.i16(22), r.i16(24))
    menu, at = read_sz_or_ord(r, 26)
    window_class, at = read_sz_or_ord(r, at)
    caption, at = r.wstring_z(at)
    font = None
    if style & 0x40:  # DS_SETFONT: the font follows the caption
        size, weight, italic, charset = r.u16(at), r.u16(at + 2), r.u8(at + 4), r.u8(at + 5)
        face, at = r.wstring_z(at + 6)
        font = (size, weight, italic, charset, face)
    controls = []
    for _ in range(count):
        at = align4(at)
        c_ex_style, c_style = r.u32(at + 4), r.u32(at + 8)
        c_rect = (r.i16(at + 12), r.i16(at + 14), r.i16(at + 16), r.i16(at + 18))
        c_id = struct.unpack("<i", r.bytes_at(at + 20, 4))[0]
        c_class, at = read_sz_or_ord(r, at + 24)
        c_text, at = read_sz_or_ord(r, at)
        extra = r.u16(at)
        at += 2 + extra
        controls.append(Control(c_id, c_class, c_text, c_rect, c_style, c_ex_style))
    return Dialog(style, ex_style, rect, caption, controls), font, menu, window_class


def check_copyright_line(text, report):
    report.expect(isinstance(text, str) and "\u00a9" in text and "2010" in text,
                  f"About box copyright line {text!r} lacks the copyright sign or the year 2010")
    # A dialog unit is a quarter of the font's average character width, so 66 units hold
    # about 16 average characters; an ideograph is about two of them wide.
    width = sum(2 if ord(ch) >= 0x2E80 else 1 for ch in text) if isinstance(text, str) else 0
    report.expect(width <= 16, f"copyright line {text!r} is too long for 66 units")


def check_dialog(resource_id, data, report):
    expected = EXPECTED_DIALOGS[resource_id]
    name = f"dialog {resource_id}"
    try:
        dialog, font, menu, window_class = parse_dialog(data)
    except peresources.FormatError as error:
        report.expect(False, f"{name}: {error}")
        return
    report.equal(f"{name} style", hex(dialog.style), hex(expected.style))
    report.equal(f"{name} extended style", hex(dialog.ex_style), hex(expected.ex_style))
    report.equal(f"{name} position and size", dialog.rect, expected.rect)
    report.equal(f"{name} caption", dialog.caption, expected.caption)
    report.equal(f"{name} font", font, DIALOG_FONT)
    report.equal(f"{name} menu", menu, "")
    report.equal(f"{name} window class", window_class, "")
    report.equal(f"{name} control count", len(dialog.controls), len(expected.controls))
    for number, (actual, wanted) in enumerate(zip(dialog.controls, expected.controls), 1):
        if wanted.text is None:
            check_copyright_line(actual.text, report)
            actual_row, wanted_row = actual.row()[:2] + actual.row()[3:], wanted.row()[:2] + wanted.row()[3:]
        else:
            actual_row, wanted_row = actual.row(), wanted.row()
        report.equal(f"{name} control {number} (id, class, text, rect, style, exstyle)", actual_row, wanted_row)


# ---------------------------------------------------------------------------
# String table, bitmap, icons


def check_strings(resources, report):
    data = resources.get((RT_STRING, 101 // 16 + 1, LANG_ZH_CN))
    if data is None:
        return
    r = peresources.Reader(data)
    at, strings = 0, []
    for _ in range(16):
        length = r.u16(at)
        strings.append(r.wstring(at + 2, length))
        at += 2 + 2 * length
    report.equal("string 101", strings[101 % 16], "关于...")
    others = [s for i, s in enumerate(strings) if i != 101 % 16 and s]
    report.equal("other strings of the block of 101", others, [])


def check_bitmap(resources, report):
    data = resources.get((RT_BITMAP, 131, LANG_ZH_CN))
    if data is None:
        return
    if not report.equal("bitmap 131 size", len(data), BANNER_SIZE):
        return
    header = dict(zip(BITMAPINFOHEADER, struct.unpack_from("<IiiHHIIiiII", data)))
    for field, value in BANNER_FIELDS.items():
        report.equal(f"bitmap 131 {field}", header[field], value)
    stride = (402 * 8 + 31) // 32 * 4
    rows_start = 40 + 4 * header["biClrUsed"]
    report.expect(header["biSizeImage"] >= stride * 102 and rows_start + header["biSizeImage"] == len(data),
                  f"bitmap 131 biSizeImage {header['biSizeImage']} does not account for the pixel data")
    pixels = data[rows_start:rows_start + stride * 102]
    used = max(pixels[y * stride + x] for y in range(102) for x in range(402))
    report.expect(used < header["biClrUsed"], f"bitmap 131 uses colour {used}, beyond its palette")


def icon_image_layout(data):
    header = dict(zip(BITMAPINFOHEADER, struct.unpack_from("<IiiHHIIiiII", data)))
    bits = header["biBitCount"]
    width, height = header["biWidth"], header["biHeight"] // 2
    colours = header["biClrUsed"] or (1 << bits if bits <= 8 else 0)
    xor_stride = (width * bits + 31) // 32 * 4
    and_stride = (width + 31) // 32 * 4
    xor_at = header["biSize"] + 4 * colours
    and_at = xor_at + xor_stride * height
    return header, width, height, xor_at, xor_stride, and_at, and_stride, and_at + and_stride * height


def check_icon_image(name, data, size, report):
    width, height, bits = size
    header, w, h, xor_at, xor_stride, and_at, and_stride, end = icon_image_layout(data)
    report.equal(f"{name} (width, height, bits, planes)", (w, h, header["biBitCount"], header["biPlanes"]),
                 (width, height, bits, 1))
    if not report.equal(f"{name} size", len(data), end):
        return
    if bits == 32:
        # The AND mask must mark exactly the fully transparent pixels.
        for y in range(h):
            for x in range(w):
                alpha = data[xor_at + y * xor_stride + 4 * x + 3]
                masked = bool(data[and_at + y * and_stride + x // 8] & (0x80 >> (x % 8)))
                if not report.expect(masked == (alpha == 0),
                                     f"{name}: AND mask and alpha disagree at ({x}, {h - 1 - y})"):
                    return


def check_icon_group(resources, group_id, report):
    data = resources.get((RT_GROUP_ICON, group_id, LANG_ZH_CN))
    if data is None:
        return
    r = peresources.Reader(data)
    report.equal(f"icon group {group_id} header (reserved, type)", (r.u16(0), r.u16(2)), (0, 1))
    entries = []
    for i in range(r.u16(4)):
        at = 6 + 14 * i
        width, height = r.u8(at) or 256, r.u8(at + 1) or 256
        planes, bits, size, image_id = r.u16(at + 4), r.u16(at + 6), r.u32(at + 8), r.u16(at + 12)
        entries.append((width, height, bits))
        name = f"icon group {group_id} image {image_id}"
        report.equal(f"{name} planes", planes, 1)
        image = resources.get((RT_ICON, image_id, LANG_ZH_CN))
        if report.expect(image is not None, f"{name} is missing") and report.equal(f"{name} bytes", len(image), size):
            check_icon_image(name, image, (width, height, bits), report)
    report.equal(f"icon group {group_id} images", sorted(entries), EXPECTED_ICON_GROUPS[group_id])


# ---------------------------------------------------------------------------
# Manifest and version block


def check_manifest(resources, arch, report):
    data = resources.get((RT_MANIFEST, 1, LANG_EN_US))
    if data is None:
        return
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        report.expect(False, f"manifest is not XML: {error}")
        return
    identity = root.find(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")
    if report.expect(identity is not None, "manifest has no dependent assembly"):
        report.equal("common-controls dependency", dict(identity.attrib), {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": arch, "publicKeyToken": "6595b64144ccf1df", "language": "*"})
    level = root.find(f".//{ASM_V3}requestedExecutionLevel")
    if report.expect(level is not None, "manifest requests no execution level"):
        report.equal("requested execution level", dict(level.attrib),
                     {"level": "requireAdministrator", "uiAccess": "false"})
    dpi = root.find(f".//{WINDOWS_SETTINGS}dpiAware")
    report.expect(dpi is not None and (dpi.text or "").strip() == "true", "manifest is not dpiAware true")


def parse_version_node(r, at):
    """One VS_VERSIONINFO-style node: (key, value bytes, type, children, end)."""
    length, value_length, value_type = r.u16(at), r.u16(at + 2), r.u16(at + 4)
    if length < 6:
        raise peresources.FormatError(f"version node of {length} bytes at {at:#x}")
    end = at + length
    key, p = r.wstring_z(at + 6)
    p = align4(p)
    value_bytes = value_length * 2 if value_type == 1 else value_length
    value = r.bytes_at(p, value_bytes)
    p = align4(p + value_bytes)
    children = []
    while p < end:
        child = parse_version_node(r, p)
        children.append(child)
        p = align4(child[4])
    return key, value, value_type, children, end


def check_version(resources, report):
    data = resources.get((RT_VERSION, 1, LANG_ZH_CN))
    if data is None:
        return
    r = peresources.Reader(data)
    try:
        key, fixed, _, children, _ = parse_version_node(r, 0)
    except peresources.FormatError as error:
        report.expect(False, f"version block: {error}")
        return
    report.equal("version block key", key, "VS_VERSION_INFO")
    if report.equal("fixed file info size", len(fixed), 52):
        fields = struct.unpack("<13I", fixed)
        report.equal("fixed file info (signature, version, file MS/LS, product MS/LS, mask, flags, OS, type, subtype,"
                     " date MS/LS)", [hex(f) for f in fields],
                     [hex(f) for f in (0xFEEF04BD, 0x10000, 0x10000, 1, 0x10000, 1, 0x3F, 0, 0x40004, 1, 0, 0, 0)])
    blocks = {child[0]: child for child in children}
    report.equal("version block sections", sorted(blocks), ["StringFileInfo", "VarFileInfo"])
    if "StringFileInfo" in blocks:
        tables = blocks["StringFileInfo"][3]
        report.equal("string tables", [t[0] for t in tables], ["080404b0"])
        if tables:
            strings = {s[0]: s[1].decode("utf-16-le").rstrip("\0") for s in tables[0][3]}
            for name, value in VERSION_STRINGS.items():
                report.equal(f"version string {name}", strings.get(name), value)
            for name in VERSION_OWN_STRINGS:
                report.expect(strings.get(name), f"version string {name} is missing or empty")
            report.expect("Microsoft" not in strings.get("LegalCopyright", ""), "LegalCopyright names Microsoft")
    if "VarFileInfo" in blocks:
        variables = {v[0]: v[1] for v in blocks["VarFileInfo"][3]}
        report.equal("Translation", variables.get("Translation"), struct.pack("<HH", 0x0804, 1200))


# ---------------------------------------------------------------------------


def check_resources(resources, arch, report):
    check_tree(resources, report)
    for dialog_id in EXPECTED_DIALOGS:
        data = resources.get((RT_DIALOG, dialog_id, LANG_ZH_CN))
        if data is not None:
            check_dialog(dialog_id, data, report)
    check_strings(resources, report)
    check_bitmap(resources, report)
    for group_id in EXPECTED_ICON_GROUPS:
        check_icon_group(resources, group_id, report)
    check_manifest(resources, arch, report)
    check_version(resources, report)


WRESTOOL_LINE = re.compile(r"--type=(\S+) --name=(\S+) --language=(\d+) \[.*size=(\d+)\]")


def wrestool_listing(path):
    """(type, name, language) -> size as wrestool lists them, or None without wrestool."""
    tool = shutil.which("wrestool")
    if tool is None:
        return None
    out = subprocess.run([tool, "-l", str(path)], capture_output=True, text=True, check=False).stdout
    listing = {}
    for line in out.splitlines():
        m = WRESTOOL_LINE.match(line)
        if m:
            key = tuple(int(v) if v.isdigit() else v for v in m.group(1, 2, 3))
            listing[key] = int(m.group(4))
    return listing


def check_against_wrestool(path, resources, report):
    listing = wrestool_listing(path)
    if listing is None:
        print("wrestool not installed: no second opinion on the resource list", file=sys.stderr)
        return
    ours = {key: len(data) for key, data in resources.items()}
    report.equal("resources (type, id, language: size) by this reader and by wrestool",
                 sorted(ours.items(), key=repr), sorted(listing.items(), key=repr))


def check_file(data, arch="x86", program="dialog", reproducible=False):
    """Returns the list of mismatches of a release executable, resource object or .res."""
    report = Report()
    try:
        image = peresources.load(data)
    except peresources.FormatError as error:
        return [f"unreadable: {error}"]
    if program != "dialog" and not report.equal("kind of file", image.kind, "pe"):
        return report.failures
    try:
        if image.kind == "pe":
            check_headers(image, report, SUBSYSTEMS[program], arch)
            # The 64-bit scanner need not load on XP x64: only its DLLs are checked.
            check_imports(image, report, functions_too=arch != "amd64")
            if reproducible:
                check_time_stamps(image, report)
        if program == "dialog":
            check_resources(image.resources, arch, report)
    except peresources.FormatError as error:
        report.expect(False, f"damaged resource data: {error}")
    return report.failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", type=Path, help="the executable, the resource object or a .res file")
    parser.add_argument("--arch", default="x86", help="processor architecture the manifest must name")
    parser.add_argument("--program", choices=sorted(SUBSYSTEMS), default="dialog",
                        help="the dialog program (headers, imports, resources) or the scanner (no resources)")
    parser.add_argument("--reproducible", action="store_true", help="also check that nothing in the image is dated")
    args = parser.parse_args()
    data = args.file.read_bytes()
    failures = check_file(data, args.arch, args.program, args.reproducible)
    if data[:2] == b"MZ" and not failures and args.program == "dialog":
        report = Report()
        check_against_wrestool(args.file, peresources.load(data).resources, report)
        failures = report.failures
    for failure in failures:
        print(f"{args.file.name}: {failure}")
    if failures:
        return 1
    checked = "headers and resources" if args.program == "dialog" else "headers and imports"
    print(f"{args.file.name}: {checked} as expected{' and nothing dated' if args.reproducible else ''}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
