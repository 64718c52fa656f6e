"""The plug-in's layers depend one way: every #include and every library a layer links is of its own
layer or of one below it (platform <- host <- text <- settings, stats, outputs <- run <- plugin).
Around them the rooms of the programs depend one way too: common <- nifti <- hostlib <- testhost and
command, common <- series <- command, and they reach into the core only where they deliberately
reuse one of its rules."""
import os
import re
import sys
import tempfile
import unittest

# Rank of each layer: a layer may use those of a lower rank; layers of one rank know nothing of each other.
LAYERS = {"platform": 0, "host": 1, "text": 2, "settings": 3, "stats": 3, "outputs": 3, "run": 4, "plugin": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
LINKED = re.compile(r"\bqualmira_(\w+)")


# The rooms beside the core: the folders each may include from, and the core's headers each reuses,
# with why. The core's platform seams are open to every room; nothing else of the core is, unless named.
PLATFORM_SEAMS = {"platform/file_io.h", "platform/worker_threads.h", "platform/worker_crew.h",
                  "platform/cpu_features.h", "platform/module_lookup.h", "platform/fp_environment.h",
                  "platform/worker_set.h"}
SETTINGS_RULES = {
    "settings/quality_settings.h": "the settings table and reader",
    "settings/setting_table.h": "the settings table and reader",
    "settings/parameter_text.h": "the settings table and reader",
    "settings/decimal_number.h": "the settings table and reader",
}
COMMAND_REUSE = {
    "outputs/outlier_report.h": "the CSV file's name",
    "stats/time_course_stats.h": "the plug-in's float mean",
    "stats/fast_sweep.h": "the sweep's kernel",
    "stats/sweep_kernel.h": "the sweep's kernel",
    "stats/sweep_targets.h": "the sweep's kernel",
    "stats/voxel_scores.h": "the sweep's kernel",
    "stats/score_kernel.h": "the sweep's kernel",
    "text/message_texts.h": "the plug-in's message table, which tells its CSV lines",
    "text/buffer_sizes.h": "the plug-in's path and line buffers, which the paths the host reports must fit",
    **SETTINGS_RULES,
}
ROOMS = {
    "cli": ({"cli"}, {}),
    "common": ({"common"}, {}),
    "nifti": ({"nifti", "common"}, {}),
    "series": ({"series", "common"}, {}),
    # The records and entry names are what host and plug-in share; the host library implements them.
    "hostlib": ({"hostlib", "nifti", "common"}, {"host/host_records.h": "the records host and plug-in share",
                                                  "host/host_entry_names.h": "the entry points' names"}),
    "testhost": ({"testhost", "hostlib", "nifti", "common", "cli"},
                 {"host/host_functions.h": "the in-process host binds the plug-in's table",
                  "host/host_records.h": "the records host and plug-in share"}),
    "command": ({"command", "hostlib", "nifti", "series", "common", "cli"}, COMMAND_REUSE),
}


def quoted_includes(root, folder, skip_tests=False):
    """(where, target, parts) for each quoted include of the folder's sources, where naming the
    file, line and target; `parts` None when the target is not spelled "folder/file.h"."""
    for dirpath, dirnames, names in os.walk(os.path.join(root, folder)):
        if skip_tests:
            dirnames[:] = [d for d in dirnames if d != "tests"]
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    parts = target.split("/")
                    if len(parts) < 2 or ".." in parts or "." in parts:
                        parts = None
                    yield f"{os.path.relpath(path, root)}:{number}: {target}", target, parts


def room_findings(root):
    """One line per include of a room beside the core that reaches where the room may not."""
    findings = []
    for room, (folders, reuse) in ROOMS.items():
        # Tests reach their support and the units they test.
        for where, target, parts in quoted_includes(root, room, skip_tests=True):
            if parts is None:
                findings.append(where + " (spell it \"folder/file.h\")")
            elif parts[0] in folders or target in reuse or target in PLATFORM_SEAMS:
                continue
            elif parts[0] in LAYERS:
                findings.append(where + f" ({room} reuses nothing of {parts[0]}/ but what it names)")
            else:
                findings.append(where + f" ({room} may not include {parts[0]})")
    return findings


def allowed(layer, other):
    return other == layer or LAYERS[other] < LAYERS[layer]


def include_findings(root):
    """One line per quoted include that leaves the layer's reach."""
    findings = []
    for layer in LAYERS:
        for where, _, parts in quoted_includes(root, layer):
            if parts is None:
                findings.append(where + " (spell it \"layer/file.h\")")
            elif parts[0] not in LAYERS:
                findings.append(where + f" ({parts[0]}/ is not a layer of the plug-in)")
            elif not allowed(layer, parts[0]):
                findings.append(where + f" ({layer} may not include {parts[0]})")
    return findings


def link_findings(root):
    """One line per layer library a layer's CMakeLists.txt links that is not below it."""
    findings = []
    for layer in LAYERS:
        path = os.path.join(root, layer, "CMakeLists.txt")
        with open(path, encoding="utf-8") as text:
            content = text.read()
        for call in re.findall(r"target_link_libraries\(([^)]*)\)", content):
            for other in LINKED.findall(call):
                if other == layer:
                    continue
                if other not in LAYERS:
                    findings.append(f"{layer}/CMakeLists.txt links qualmira_{other}, which is not a layer")
                elif not allowed(layer, other):
                    findings.append(f"{layer}/CMakeLists.txt: {layer} may not link qualmira_{other}")
    return findings


class LayerDirection(unittest.TestCase):
    def test_every_include_of_every_layer_points_down(self):
        root = os.environ.get("QUALMIRA_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
        self.assertEqual(include_findings(root), [])

    def test_every_layer_links_only_layers_below_it(self):
        root = os.environ.get("QUALMIRA_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
        self.assertEqual(link_findings(root), [])


class RoomDirection(unittest.TestCase):
    def test_every_include_of_the_rooms_beside_the_core_stays_within_reach(self):
        root = os.environ.get("QUALMIRA_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
        self.assertEqual(room_findings(root), [])


class TheCheckItself(unittest.TestCase):
    """A tree with a wrong include or link in each place the check looks."""

    def tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for layer in LAYERS:
            os.makedirs(os.path.join(folder.name, layer))
            with open(os.path.join(folder.name, layer, "CMakeLists.txt"), "w", encoding="utf-8") as f:
                f.write(f"qualmira_add_layer({layer})\n")
        for name, content in files.items():
            with open(os.path.join(folder.name, name), "w", encoding="utf-8") as f:
                f.write(content)
        return folder.name

    def test_includes_that_leave_the_layer_are_found(self):
        cases = [
            ("stats/a.cpp", '#include "run/analysis_run.h"\n', "stats may not include run"),
            ("settings/a.h", '#include "outputs/quality_map.h"\n', "settings may not include outputs"),
            ("text/a.cpp", '  #  include "host/host_records.h"\n#include "settings/b.h"\n', "text may not include settings"),
            ("run/a.cpp", '#include "plugin/sulcplugin.h"\n', "run may not include plugin"),
            ("host/a.cpp", '#include "../run/run_sequence.h"\n', 'spell it "layer/file.h"'),
            ("host/b.cpp", '#include "local.h"\n', 'spell it "layer/file.h"'),
            ("outputs/a.cpp", '#include "standin/host_model.h"\n', "standin/ is not a layer"),
        ]
        for name, content, expected in cases:
            with self.subTest(name=name):
                findings = include_findings(self.tree({name: content}))
                self.assertEqual(len(findings), 1, findings)
                self.assertIn(expected, findings[0])
                self.assertTrue(findings[0].startswith(name + ":"), findings[0])

    def test_includes_of_the_layer_and_below_pass(self):
        root = self.tree({"run/a.cpp": '#include "run/b.h"\n#include "stats/c.h"\n#include "platform/d.h"\n#include <vector>\n',
                          "plugin/a.cpp": '#include "run/run_sequence.h"\n#include "text/metadata_texts.h"\n'})
        self.assertEqual(include_findings(root), [])

    def test_includes_of_the_rooms_that_reach_too_far_are_found(self):
        cases = [
            ("command/a.cpp", '#include "testhost/test_host.h"\n', "command may not include testhost"),
            ("command/a.cpp", '#include "run/analysis_run.h"\n', "command reuses nothing of run/"),
            ("command/a.cpp", '#include "stats/reference_sweep.h"\n', "command reuses nothing of stats/"),
            ("hostlib/a.cpp", '#include "command/run_command.h"\n', "hostlib may not include command"),
            ("hostlib/a.cpp", '#include "host/host_functions.h"\n', "hostlib reuses nothing of host/"),
            ("nifti/a.cpp", '#include "hostlib/host_model.h"\n', "nifti may not include hostlib"),
            ("common/a.cpp", '#include "nifti/vtc_volume.h"\n', "common may not include nifti"),
        ]
        for name, content, expected in cases:
            with self.subTest(name=name, content=content):
                root = self.tree({})
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                    f.write(content)
                findings = room_findings(root)
                self.assertEqual(len(findings), 1, findings)
                self.assertIn(expected, findings[0])

    def test_the_reuse_a_room_names_and_its_own_folders_pass(self):
        root = self.tree({})
        os.makedirs(os.path.join(root, "command", "measures"))
        with open(os.path.join(root, "command", "measures", "a.cpp"), "w", encoding="utf-8") as f:
            f.write('#include "stats/time_course_stats.h"\n#include "outputs/outlier_report.h"\n'
                    '#include "hostlib/host_model.h"\n#include "common/json_text.h"\n#include "platform/file_io.h"\n')
        self.assertEqual(room_findings(root), [])

    def test_a_link_to_a_layer_above_or_beside_is_found(self):
        root = self.tree({})
        with open(os.path.join(root, "stats", "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write("qualmira_add_layer(stats)\ntarget_link_libraries(qualmira_stats PUBLIC qualmira_platform\n"
                    "  PRIVATE qualmira_outputs)\n")
        self.assertEqual(link_findings(root), ["stats/CMakeLists.txt: stats may not link qualmira_outputs"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
