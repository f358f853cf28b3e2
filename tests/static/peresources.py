"""A small reader of the imports and resources of a PE image, a COFF object or a .res file.

Every read goes through `Reader`, which checks offset and length against the buffer,
so a damaged file fails with `FormatError` instead of an exception from deep inside.
The resource walk is limited to the three levels of the format and refuses a directory
that it has already visited; every walk caps its entry counts.
"""

import struct

RESOURCE_LEVELS = 3
MAX_DIRECTORY_ENTRIES = 4096
MAX_IMPORT_DESCRIPTORS = 256
MAX_IMPORTS_PER_DLL = 4096
MAX_NAME_UNITS = 1024

MACHINE_I386 = 0x14C
MACHINE_AMD64 = 0x8664


class FormatError(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = bytes(data)

    def bytes_at(self, offset, size):
        if offset < 0 or size < 0 or offset + size > len(self.data):
            raise FormatError(f"read of {size} bytes at {offset:#x} is outside the {len(self.data)}-byte file")
        return self.data[offset:offset + size]

    def u8(self, offset):
        return self.bytes_at(offset, 1)[0]

    def u16(self, offset):
        return struct.unpack_from("<H", self.bytes_at(offset, 2))[0]

    def i16(self, offset):
        return struct.unpack_from("<h", self.bytes_at(offset, 2))[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.bytes_at(offset, 4))[0]

    def wstring(self, offset, units):
        return self.bytes_at(offset, 2 * units).decode("utf-16-le")

    def wstring_z(self, offset):
        """A zero-terminated UTF-16 string; returns (text, offset after the terminator)."""
        for i in range(MAX_NAME_UNITS):
            if self.u16(offset + 2 * i) == 0:
                return self.wstring(offset, i), offset + 2 * i + 2
        raise FormatError(f"unterminated string at {offset:#x}")

    def string_z(self, offset):
        end = self.data.find(b"\0", offset, offset + MAX_NAME_UNITS)
        if offset >= len(self.data) or end < 0:
            raise FormatError(f"unterminated string at {offset:#x}")
        return self.data[offset:end].decode("latin-1")


class Section:
    def __init__(self, name, rva, virtual_size, raw_offset, raw_size):
        self.name, self.rva, self.virtual_size = name, rva, virtual_size
        self.raw_offset, self.raw_size = raw_offset, raw_size


class Image:
    """What the checks need of a file: its headers (PE only), imports and resources.

    `resources` maps (type, name, language) to the resource's bytes; type and name are
    an int for an ordinal or a str for a named entry.
    """

    def __init__(self, kind):
        self.kind = kind  # "pe", "coff" or "res"
        self.machine = None
        self.characteristics = None
        self.optional_magic = None
        self.subsystem = None
        self.subsystem_version = None
        self.os_version = None
        self.imports = []  # (DLL name, [function name, or "#ordinal"]) in table order
        self.resources = {}
        # What a build can date (PE only): the file header, each resource directory, and
        # the debug directory (rva, size), whose entries carry their own time stamps.
        self.time_stamp = None
        self.resource_time_stamps = []
        self.debug_directory = (0, 0)


def load(data):
    reader = Reader(data)
    if len(data) >= 2 and data[:2] == b"MZ":
        return _load_pe(reader)
    if len(data) >= 32 and data[:8] == b"\0\0\0\0\x20\0\0\0":
        return _load_res(reader)
    if len(data) >= 20 and struct.unpack_from("<H", data)[0] in (MACHINE_I386, MACHINE_AMD64):
        return _load_coff(reader)
    raise FormatError("neither a PE image, a COFF object nor a .res file")


def _sections(reader, header_offset):
    count = reader.u16(header_offset + 2)
    optional_size = reader.u16(header_offset + 16)
    table = header_offset + 20 + optional_size
    sections = []
    for i in range(count):
        at = table + 40 * i
        name = reader.bytes_at(at, 8).rstrip(b"\0").decode("latin-1")
        sections.append(Section(name, reader.u32(at + 12), reader.u32(at + 8), reader.u32(at + 20),
                                reader.u32(at + 16)))
    return sections


def _rva_to_offset(sections, rva):
    for s in sections:
        if s.rva <= rva < s.rva + max(s.virtual_size, s.raw_size):
            delta = rva - s.rva
            if delta >= s.raw_size:
                raise FormatError(f"RVA {rva:#x} lies in the uninitialised part of {s.name}")
            return s.raw_offset + delta
    raise FormatError(f"RVA {rva:#x} is in no section")


def _load_pe(reader):
    image = Image("pe")
    pe = reader.u32(0x3C)
    if reader.bytes_at(pe, 4) != b"PE\0\0":
        raise FormatError("no PE signature")
    header = pe + 4
    image.machine = reader.u16(header)
    image.time_stamp = reader.u32(header + 4)
    image.characteristics = reader.u16(header + 18)
    optional = header + 20
    image.optional_magic = reader.u16(optional)
    if image.optional_magic == 0x10B:
        directories = optional + 96
    elif image.optional_magic == 0x20B:
        directories = optional + 112
    else:
        raise FormatError(f"unknown optional header magic {image.optional_magic:#x}")
    image.os_version = (reader.u16(optional + 40), reader.u16(optional + 42))
    image.subsystem_version = (reader.u16(optional + 48), reader.u16(optional + 50))
    image.subsystem = reader.u16(optional + 68)
    directory_count = reader.u32(directories - 4)
    sections = _sections(reader, header)

    def directory(index):
        if index >= directory_count:
            return 0, 0
        return reader.u32(directories + 8 * index), reader.u32(directories + 8 * index + 4)

    import_rva, _ = directory(1)
    if import_rva:
        image.imports = _imports(reader, sections, import_rva, image.optional_magic == 0x20B)
    resource_rva, _ = directory(2)
    if resource_rva:
        base = _rva_to_offset(sections, resource_rva)
        image.resources = _resource_tree(reader, base, lambda rva: _rva_to_offset(sections, rva),
                                         image.resource_time_stamps)
    image.debug_directory = directory(6)
    return image


def _imports(reader, sections, rva, pe32_plus):
    imports = []
    at = _rva_to_offset(sections, rva)
    for i in range(MAX_IMPORT_DESCRIPTORS):
        descriptor = reader.bytes_at(at + 20 * i, 20)
        if descriptor == bytes(20):
            return imports
        lookup_rva, _, _, name_rva, address_rva = struct.unpack_from("<IIIII", descriptor)
        name = reader.string_z(_rva_to_offset(sections, name_rva))
        # The lookup table is optional; the address table holds the same entries until bound.
        table_rva = lookup_rva or address_rva
        functions = _import_functions(reader, sections, table_rva, pe32_plus) if table_rva else []
        imports.append((name, functions))
    raise FormatError("import table without its terminating descriptor")


def _import_functions(reader, sections, rva, pe32_plus):
    size, ordinal_flag = (8, 1 << 63) if pe32_plus else (4, 1 << 31)
    at = _rva_to_offset(sections, rva)
    functions = []
    for i in range(MAX_IMPORTS_PER_DLL):
        raw = reader.bytes_at(at + size * i, size)
        entry = int.from_bytes(raw, "little")
        if entry == 0:
            return functions
        if entry & ordinal_flag:
            functions.append(f"#{entry & 0xFFFF}")
        else:
            # A hint, then the zero-terminated name.
            functions.append(reader.string_z(_rva_to_offset(sections, (entry & 0x7FFFFFFF) + 2)))
    raise FormatError("import lookup table without its terminating entry")


def _load_coff(reader):
    image = Image("coff")
    image.machine = reader.u16(0)
    rsrc = [s for s in _sections(reader, 0) if s.name.startswith(".rsrc")]
    if not rsrc:
        raise FormatError("object without a .rsrc section")
    base = rsrc[0].raw_offset
    # In an object the data entries hold offsets into the section, relocated at link time.
    image.resources = _resource_tree(reader, base, lambda offset: base + offset, image.resource_time_stamps)
    return image


def _resource_tree(reader, base, data_offset, time_stamps=None):
    resources = {}
    time_stamps = [] if time_stamps is None else time_stamps
    visited = set()

    def name_of(entry_name):
        if entry_name & 0x80000000:
            at = base + (entry_name & 0x7FFFFFFF)
            return reader.wstring(at + 2, reader.u16(at))
        return entry_name & 0xFFFF

    def walk(offset, level, path):
        if offset in visited:
            raise FormatError(f"resource directory at {offset:#x} is reached twice")
        visited.add(offset)
        at = base + offset
        time_stamps.append(reader.u32(at + 4))
        count = reader.u16(at + 12) + reader.u16(at + 14)
        if count > MAX_DIRECTORY_ENTRIES:
            raise FormatError(f"resource directory with {count} entries")
        for i in range(count):
            entry = at + 16 + 8 * i
            key = path + (name_of(reader.u32(entry)),)
            target = reader.u32(entry + 4)
            is_directory = bool(target & 0x80000000)
            if level < RESOURCE_LEVELS - 1:
                if not is_directory:
                    raise FormatError(f"resource {key} ends above the language level")
                walk(target & 0x7FFFFFFF, level + 1, key)
            else:
                if is_directory:
                    raise FormatError(f"resource {key} nests deeper than three levels")
                data = base + target
                start, size = data_offset(reader.u32(data)), reader.u32(data + 4)
                resources[key] = reader.bytes_at(start, size)

    walk(0, 0, ())
    return resources


def _load_res(reader):
    image = Image("res")
    offset = 0
    end = len(reader.data)
    while offset < end:
        data_size = reader.u32(offset)
        header_size = reader.u32(offset + 4)
        if header_size < 32:
            raise FormatError(f"resource header of {header_size} bytes at {offset:#x}")

        def id_at(at):
            if reader.u16(at) == 0xFFFF:
                return reader.u16(at + 2), at + 4
            return reader.wstring_z(at)

        type_id, at = id_at(offset + 8)
        name_id, at = id_at(at)
        at = (at + 3) & ~3
        language = reader.u16(at + 6)
        data = reader.bytes_at(offset + header_size, data_size)
        if not (type_id == 0 and data_size == 0):
            resources_key = (type_id, name_id, language)
            image.resources[resources_key] = data
        offset = (offset + header_size + data_size + 3) & ~3
    return image
