"""A small reader of 32-bit PE images: sections, the export table and words at relative addresses."""

import struct

EXECUTABLE = 0x20000000  # IMAGE_SCN_MEM_EXECUTE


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
