"""The Win32 DLL against MSVC's 32-bit C++ ABI, as clang's MSVC target computes it for the two classes."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import Workspace, run_host
from pe_image import PeImage

# The classes as a host sees them, each member the library exports marked for export. The copy
# operations are declared (defaulted) so that no move operations are implied: there are none.
REFERENCE_SOURCE = r"""
class __declspec(dllexport) SULCPluginInterface {
public:
    SULCPluginInterface() = default;
    SULCPluginInterface(const SULCPluginInterface&) = default;
    SULCPluginInterface& operator=(const SULCPluginInterface&) = default;
    virtual bool execute() = 0;
    virtual bool isAvailable() const = 0;
};

class sulcplugin : public SULCPluginInterface {
public:
    __declspec(dllexport) sulcplugin();
    __declspec(dllexport) bool execute() override;
    __declspec(dllexport) bool isAvailable() const override;
    __declspec(dllexport) virtual ~sulcplugin();
};

sulcplugin::sulcplugin() {}
sulcplugin::~sulcplugin() {}
bool sulcplugin::execute() { return false; }
bool sulcplugin::isAvailable() const { return true; }

extern "C" {
__declspec(dllexport) sulcplugin* createPlugin() { return new sulcplugin; }
__declspec(dllexport) const char* getPluginName() { return ""; }
__declspec(dllexport) const char* getPluginDescription() { return ""; }
__declspec(dllexport) const char* getAuthor() { return ""; }
__declspec(dllexport) const char* getHelpFile() { return ""; }
__declspec(dllexport) const char* getRegistrationOfGenericComponentLoader() { return ""; }
}
"""
# Each class's bases as the declarations above give them, the class itself first.
HIERARCHIES = {"sulcplugin": ["sulcplugin", "SULCPluginInterface"], "SULCPluginInterface": ["SULCPluginInterface"]}


def llvm_tool(name):
    for candidate in (name, name + "-14"):
        path = shutil.which(candidate)
        if path:
            return path
    raise RuntimeError("%s is not installed (scripts/setup.sh installs it)" % name)


def output(command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def member_of(readable):
    """'Class::member' of a readable signature, e.g. 'sulcplugin::execute' of 'bool sulcplugin::execute()'."""
    found = re.search(r"(\w+::(?:~?\w+|operator=))\(", readable)
    return found.group(1) if found else None


class Reference:
    """What clang's MSVC target makes of REFERENCE_SOURCE: exports, symbols, tables and stack use."""

    def __init__(self, folder):
        source = os.path.join(folder, "reference.cpp")
        obj = os.path.join(folder, "reference.obj")
        with open(source, "w") as f:
            f.write(REFERENCE_SOURCE)
        layouts = output(["clang++", "-target", "i686-pc-windows-msvc", "-std=c++17", "-O2", "-c", source, "-o", obj,
                          "-Xclang", "-fdump-vtable-layouts"])
        self.tables = self._tables(layouts)
        # Defined external symbols: name -> whether it is a function.
        self.defined = {}
        for line in output([llvm_tool("llvm-objdump"), "-t", obj]).splitlines():
            m = re.search(r"\(sec\s+(-?\d+)\)\(fl [^)]*\)\(ty\s+([0-9a-f]+)\)\(scl\s+(\d+)\).*\s(\S+)$", line)
            if m and int(m.group(1)) > 0 and m.group(3) == "2":
                self.defined[m.group(4)] = m.group(2) == "20"
        # The linker's export directives: name -> whether it is a data export.
        directives = output([llvm_tool("llvm-readobj"), "--coff-directives", obj])
        self.exports = {}
        for quoted, bare, data in re.findall(r'/EXPORT:(?:"([^"]+)"|([^\s,"]+))(,DATA)?', directives):
            symbol = quoted or bare
            self.exports[symbol] = (symbol if symbol.startswith("?") else symbol[1:], bool(data))
        # Bytes each function takes off the stack: its ret's operand.
        self.removed = {}
        current = None
        for line in output([llvm_tool("llvm-objdump"), "-d", "--no-show-raw-insn", obj]).splitlines():
            header = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
            if header:
                current = header.group(1)
                continue
            ret = re.search(r"\sretl?(?:\s+\$(0x[0-9a-f]+|\d+))?\s*$", line)
            if ret and current is not None and current not in self.removed:
                self.removed[current] = int(ret.group(1), 0) if ret.group(1) else 0
        members = [s for s in self.exports if s.startswith("?")]
        lines = output([llvm_tool("llvm-undname")] + members).splitlines()
        self.readable = {lines[i].strip(): lines[i + 1].strip() for i in range(0, len(lines) - 1)
                         if lines[i].strip() in members}
        # The run-time type records' names: ??_R0<name>@8 is the type descriptor of .<name>.
        self.type_names = {}
        for symbol in self.defined:
            m = re.match(r"^\?\?_R0(\?AV(\w+)@@)@8$", symbol)
            if m:
                self.type_names[m.group(2)] = "." + m.group(1)

    @staticmethod
    def _tables(dump):
        """{class: [entries]} of each 'VFTable for' block; entry 0 is the RTTI word when present."""
        tables = {}
        for block in dump.split("\n\n"):
            lines = block.strip().splitlines()
            if not lines:
                continue
            m = re.match(r"^VFTable for '(\w+)'(?: in '(\w+)')? \((\d+) entries\)\.$", lines[0])
            if not m:
                continue
            entries = [re.match(r"^\s*\d+ \| (.*)$", line).group(1) for line in lines[1:]]
            if len(entries) != int(m.group(3)):
                raise ValueError("unexpected layout dump:\n" + block)
            tables[m.group(2) or m.group(1)] = entries
        return tables

    def slots(self, cls):
        entries = self.tables[cls]
        return entries[1:] if entries[0].endswith(" RTTI") else entries

    def export_names(self):
        return {name: data for name, data in self.exports.values()}


@unittest.skipUnless(harness.WIN32, "MSVC's ABI is the one of the 32-bit Windows DLL")
class PlatformAbi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = tempfile.mkdtemp(prefix="qualmira-abi-")
        cls.addClassCleanup(shutil.rmtree, folder, True)
        cls.reference = Reference(folder)
        cls.image = PeImage(harness.PLUGIN)
        cls.exports = cls.image.exports()
        completed = harness.run_plain([harness.HOST, "--plugin", harness.host_path(harness.PLUGIN), "--members"])
        cls.members = completed
        cls.report = json.loads(completed.stdout) if completed.stdout.strip() else None
        cls.calls = {c["member"]: c for c in cls.report["calls"]} if cls.report else {}

    def code_slots(self, rva):
        """How many words from `rva` on hold addresses of code in the image."""
        count = 0
        while True:
            target = self.image.rva_of(self.image.word(rva + 4 * count))
            if target is None or not self.image.executable(target):
                return count
            count += 1

    def test_reference_lays_the_tables_out_as_the_classes_declare(self):
        # The reference itself, so that a change of the compiler's view shows as what it is.
        self.assertEqual([member_of(e) for e in self.reference.slots("sulcplugin")],
                         ["sulcplugin::execute", "sulcplugin::isAvailable", "sulcplugin::~sulcplugin"])
        self.assertIn("[scalar deleting]", self.reference.slots("sulcplugin")[2])
        self.assertTrue(all(e.endswith("[pure]") for e in self.reference.slots("SULCPluginInterface")))
        self.assertEqual(len(self.reference.exports), 14)

    def test_export_table_is_exactly_the_references(self):
        self.assertEqual(sorted(self.exports), sorted(self.reference.export_names()))

    def test_each_export_is_code_or_data_as_in_the_reference(self):
        for symbol, (name, data) in self.reference.exports.items():
            with self.subTest(export=name):
                self.assertIn(symbol, self.reference.defined)
                self.assertEqual(self.reference.defined[symbol], not data)
                self.assertIn(name, self.exports)
                self.assertEqual(self.image.executable(self.exports[name]), not data)

    def test_members_are_thiscall_in_the_reference(self):
        for name in self.reference.readable:
            if not name.startswith("??_7"):
                with self.subTest(member=name):
                    self.assertIn("__thiscall", self.reference.readable[name])

    def test_dispatch_tables_have_the_references_slot_counts(self):
        self.assertIsNotNone(self.report, self.members.stderr)
        tables = {"SULCPluginInterface": self.exports["??_7SULCPluginInterface@@6B@"],
                  "sulcplugin": self.report["pluginTable"]}
        for cls, rva in tables.items():
            with self.subTest(table=cls):
                self.assertEqual(self.code_slots(rva), len(self.reference.slots(cls)))

    def test_exported_members_sit_in_the_reference_slots(self):
        slots = [member_of(e) for e in self.reference.slots("sulcplugin")]
        for name, readable in self.reference.readable.items():
            member = member_of(readable)
            if member in slots and name in self.calls and not member.split("::")[1].startswith("~"):
                with self.subTest(member=member):
                    self.assertEqual(self.calls[name]["pluginSlot"], slots.index(member))
        self.assertEqual(sorted(c["pluginSlot"] for c in self.calls.values() if c["pluginSlot"] >= 0), [0, 1])

    def test_members_take_off_the_stack_what_the_reference_takes(self):
        self.assertEqual(self.members.returncode, 0, self.members.stderr)
        called = [n for n in self.calls if "removed" in self.calls[n]]
        self.assertEqual(len(called), 6)
        for name in called:
            with self.subTest(member=name):
                self.assertEqual(self.calls[name]["removed"], self.reference.removed[name])

    def test_members_on_host_storage_behave_as_under_msvc(self):
        # (what comes back, the dispatch pointer afterwards, whether the call changed it)
        expected = {
            "SULCPluginInterface::SULCPluginInterface": [("this", "interface", True)] * 2,
            "SULCPluginInterface::operator=": [("this", "plugin", False)],
            "sulcplugin::sulcplugin": [("this", "plugin", True)],
            "sulcplugin::~sulcplugin": [(None, "plugin", True)],
            "sulcplugin::isAvailable": [("true", "plugin", False)],
        }
        seen = {}
        for name, call in self.calls.items():
            if "removed" not in call:
                continue
            comes_back = "this" if call["returnedThis"] else ("true" if call["al"] == 1 else None)
            member = member_of(self.reference.readable[name])
            if member == "sulcplugin::~sulcplugin":
                comes_back = None  # returns nothing
            seen.setdefault(member, []).append((comes_back, call["dispatch"], call["dispatchChanged"]))
        self.assertEqual(seen, expected)

    def test_a_fresh_object_is_destroyed_through_slot_two(self):
        self.assertTrue(self.report["freshDestroyed"], self.members.stderr)

    def locator(self, table):
        """The records the word before `table` leads to, read as a host's runtime reads them."""
        image = self.image

        def pointer(address, size):
            rva = image.rva_of(address)
            self.assertIsNotNone(rva, "0x%x is outside the module" % address)
            self.assertTrue(image.inside(rva, size), "0x%x+%d is outside the module's sections" % (address, size))
            self.assertFalse(image.executable(rva), "0x%x is code, not a record" % address)
            return rva

        def type_name(address):
            rva = pointer(address, 9)
            dispatch = pointer(image.word(rva), 4)
            self.assertTrue(image.executable(image.rva_of(image.word(dispatch))))
            return image.c_string(rva + 8)

        col = pointer(image.word(table - 4), 20)
        signature, offset, constructor_offset, descriptor, hierarchy = [image.word(col + 4 * i) for i in range(5)]
        self.assertEqual((signature, offset, constructor_offset), (0, 0, 0))
        chd = pointer(hierarchy, 16)
        chd_signature, _, count, bases = [image.word(chd + 4 * i) for i in range(4)]
        self.assertEqual(chd_signature, 0)
        array = pointer(bases, 4 * count)
        names = []
        for i in range(count):
            bcd = pointer(image.word(array + 4 * i), 28)
            fields = [image.word(bcd + 4 * k) for k in range(7)]
            # No virtual bases (vbtable offset -1); the record names its own class hierarchy.
            self.assertEqual(fields[2:6], [0, 0xFFFFFFFF, 0, 0x40])
            pointer(fields[6], 16)
            names.append(type_name(fields[0]))
        return type_name(descriptor), names

    def test_the_word_before_each_table_leads_to_its_classes_type_records_inside_the_module(self):
        names = self.reference.type_names
        self.assertEqual(sorted(names), ["SULCPluginInterface", "sulcplugin"])
        tables = {"SULCPluginInterface": self.exports["??_7SULCPluginInterface@@6B@"],
                  "sulcplugin": self.report["pluginTable"]}
        for cls, table in tables.items():
            with self.subTest(table=cls):
                self.assertTrue(self.reference.tables[cls][0].endswith(" RTTI"))
                own, hierarchy = self.locator(table)
                self.assertEqual(own, names[cls])
                self.assertEqual(hierarchy, [names[c] for c in HIERARCHIES[cls]])


def definition_exports(file_name):
    """The export names of a module-definition file in plugin/, with whether each is data."""
    names = {}
    in_exports = False
    with open(os.path.join(harness.SOURCE_DIR, "plugin", file_name)) as f:
        for line in f:
            words = line.split(";", 1)[0].split()
            if not words:
                continue
            if words[0] == "EXPORTS":
                in_exports = True
            elif in_exports:
                names[words[0].split("=", 1)[0]] = words[1:] == ["DATA"]
    return names


class DefinitionFiles(unittest.TestCase):
    """The MinGW build's and the MSVC build's module-definition files export the reference's names."""

    def test_both_files_export_the_references_names_and_data(self):
        folder = tempfile.mkdtemp(prefix="qualmira-abi-")
        self.addCleanup(shutil.rmtree, folder, True)
        expected = Reference(folder).export_names()
        for file_name in ("Qualmira-mingw.def", "Qualmira-msvc.def"):
            with self.subTest(file=file_name):
                self.assertEqual(definition_exports(file_name), expected)


@unittest.skipUnless(harness.WIN32, "the interface's table is laid by hand on 32-bit Windows only")
class PureCalls(unittest.TestCase):
    def test_each_interface_slot_ends_the_process_with_a_message_naming_it(self):
        folder = tempfile.mkdtemp(prefix="qualmira-abi-")
        self.addCleanup(shutil.rmtree, folder, True)
        operations = [member_of(e) for e in Reference(folder).slots("SULCPluginInterface")]
        self.assertEqual(len(operations), 2)
        for slot, operation in enumerate(operations):
            with self.subTest(operation=operation):
                completed = harness.run_plain([harness.HOST, "--plugin", harness.host_path(harness.PLUGIN),
                                               "--call-pure", str(slot)])
                self.assertNotIn(completed.returncode, (0, 1, 2), completed.stderr)
                self.assertIn("Qualmira: pure virtual function call (%s); ending the process.\n" % operation,
                              completed.stderr)
                self.assertNotIn("returned", completed.stderr)


class DestroyingObjects(unittest.TestCase):
    """Every object is destroyed through its virtual destructor after the runs, a never-used one too."""

    def test_objects_used_and_fresh_are_destroyed_keeping_the_convention(self):
        workspace = Workspace(self.addCleanup)
        run = run_host(workspace, "--runs", 2, "--objects", 3)
        self.assertEqual(run.exit_code, 0, run.describe())
        self.assertEqual([r["object"] for r in run.results["runs"]], [0, 1])
        self.assertEqual(run.results["objectsDestroyed"], 3)
        self.assertNotIn("destructor", run.stderr)


if __name__ == "__main__":
    harness.main()
