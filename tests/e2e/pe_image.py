"""A small reader of 32-bit PE images: sections, the export table, the version resource and words at
relative addresses."""

import struct

EXECUTABLE = 0x20000000  # IMAGE_SCN_MEM_EXECUTE
RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD  # VS_FIXEDFILEINFO's first word


class PeImage:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("%s is no PE image" % path)
        section_count = struct.unpack_from("<H", self.data, pe + 6)[0]
        optional_size = struct.unpack_from("<H", self.data, pe + 20)[0]
        optional = pe + 24
        if struct.unpack_from("<H", self.data, optional)[0] != 0x10B:
            raise ValueError("%s is no 32-bit image" % path)
        self.image_base = struct.unpack_from("<I", self.data, optional + 28)[0]
        self.image_size = struct.unpack_from("<I", self.data, optional + 56)[0]
        self.export_rva = struct.unpack_from("<I", self.data, optional + 96)[0]
        self.resource_rva = struct.unpack_from("<I", self.data, optional + 112)[0]
        self.sections = []
        for i in range(section_count):
            at = optional + optional_size + 40 * i
            name = self.data[at:at + 8].rstrip(b"\0").decode("latin-1")
            virtual_size, rva, raw_size, raw_at = struct.unpack_from("<IIII", self.data, at + 8)
            flags = struct.unpack_from("<I", self.data, at + 36)[0]
            self.sections.append((name, rva, max(virtual_size, raw_size), raw_at, raw_size, flags))

    def section_of(self, rva):
        for section in self.sections:
            if section[1] <= rva < section[1] + section[2]:
                return section
        return None

    def inside(self, rva, size=1):
        """True when [rva, rva + size) lies in one section of the image."""
        section = self.section_of(rva)
        return section is not None and rva + size <= section[1] + section[2]

    def executable(self, rva):
        section = self.section_of(rva)
        return section is not None and bool(section[5] & EXECUTABLE)

    def read(self, rva, size):
        section = self.section_of(rva)
        if section is None or rva + size > section[1] + section[2]:
            raise ValueError("0x%x+%d is outside the image's sections" % (rva, size))
        _, start, _, raw_at, raw_size, _ = section
        offset = rva - start
        present = self.data[raw_at + offset:raw_at + min(offset + size, raw_size)] if offset < raw_size else b""
        return present + b"\0" * (size - len(present))

    def word(self, rva):
        return struct.unpack("<I", self.read(rva, 4))[0]

    def rva_of(self, address):
        """The relative address of an absolute one, or None when it is outside the image."""
        rva = address - self.image_base
        return rva if 0 <= rva < self.image_size else None

    def c_string(self, rva, limit=256):
        text = self.read(rva, limit)
        return text.split(b"\0", 1)[0].decode("latin-1")

    def exports(self):
        """{name: rva} of the export table."""
        count, functions, names, ordinals = struct.unpack("<IIII", self.read(self.export_rva + 24, 16))
        result = {}
        for i in range(count):
            name = self.c_string(self.word(names + 4 * i))
            ordinal = struct.unpack("<H", self.read(ordinals + 2 * i, 2))[0]
            result[name] = self.word(functions + 4 * ordinal)
        return result

    def resource(self, type_id):
        """The bytes of the first resource of a type (first name, first language), or None."""
        if self.resource_rva == 0:
            return None
        at = 0
        for wanted in (type_id, None, None):  # type, then name and language: the first of each
            named, numbered = struct.unpack("<HH", self.read(self.resource_rva + at + 12, 4))
            entries = [struct.unpack("<II", self.read(self.resource_rva + at + 16 + 8 * i, 8))
                       for i in range(named + numbered)]
            found = [e for e in entries if wanted is None or e[0] == wanted]
            if not found:
                return None
            at = found[0][1]
            if not at & 0x80000000:
                break
            at &= 0x7FFFFFFF
        data_rva, size = struct.unpack("<II", self.read(self.resource_rva + at, 8))
        return self.read(data_rva, size)

    def version_info(self):
        """The version resource: {"file": (a, b, c, d), "product": (a, b, c, d), "flags", "os", "type",
        "strings": {key: text}, "translations": [(language, code page)]}, or None."""
        data = self.resource(RT_VERSION)
        if data is None:
            return None
        key, value, children = _version_block(data, 0)[:3]
        if key != "VS_VERSION_INFO" or struct.unpack_from("<I", value, 0)[0] != FIXED_SIGNATURE:
            raise ValueError("not a version resource")
        words = struct.unpack_from("<13I", value, 0)

        def four(high, low):
            return (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

        info = {"file": four(words[2], words[3]), "product": four(words[4], words[5]), "flags": words[7],
                "os": words[8], "type": words[9], "strings": {}, "translations": []}
        for child_key, _, grandchildren in children:
            if child_key == "StringFileInfo":
                for _, _, strings in grandchildren:
                    info["strings"].update((k, v) for k, v, _ in strings)
            elif child_key == "VarFileInfo":
                for _, pairs, _ in grandchildren:
                    info["translations"] += [struct.unpack_from("<HH", pairs, i) for i in range(0, len(pairs), 4)]
        return info


def _aligned(offset):
    return (offset + 3) & ~3


def _version_block(data, at):
    """One block of a version resource at `at`: (key, value, [(key, value, children)], end). A text
    value comes back as str, a binary one as bytes."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = _aligned(key_end + 2)
    if kind == 1:  # text: the length counts UTF-16 units, the terminator included
        value = data[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        child_at = _aligned(value_at + 2 * value_length)
    else:
        value = data[value_at:value_at + value_length]
        child_at = _aligned(value_at + value_length)
    children = []
    while child_at < end:
        child_key, child_value, grandchildren, child_end = _version_block(data, child_at)
        children.append((child_key, child_value, grandchildren))
        child_at = _aligned(child_end)
    return key, value, children, end
