"""The README and the reference pages in docs/: every link leads to a file that is there (and to a heading
of it, when it names one), the README links every page, names every command of the launcher and has a row
for every option of `qualmira run`, the architecture page names every folder of the tree, and a bold lead-in
starts a paragraph of its own."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

# The built command (natively), whose `run --help` the README's table of options follows.
COMMAND = os.environ.get("QUALMIRA_COMMAND", "")
ROOT = os.environ.get("QUALMIRA_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*$")
FENCE = re.compile(r"^\s*```")


def pages(root):
    """README.md and every page in docs/, as paths below root."""
    docs = os.path.join(root, "docs")
    found = ["README.md"] if os.path.exists(os.path.join(root, "README.md")) else []
    if os.path.isdir(docs):
        found += sorted("docs/" + n for n in os.listdir(docs) if n.endswith(".md"))
    return found


def prose_lines(text):
    """The lines outside fenced code blocks, with their numbers from 1."""
    inside = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield number, line


def anchor(heading):
    """The anchor a heading gets: lower case, punctuation dropped, spaces as hyphens."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(text):
    return {anchor(m.group(1)) for _, line in prose_lines(text) for m in [HEADING.match(line)] if m}


def read(root, page):
    with open(os.path.join(root, page), encoding="utf-8") as f:
        return f.read()


def link_findings(root):
    """One line per link that leads nowhere."""
    findings = []
    for page in pages(root):
        text = read(root, page)
        for number, line in prose_lines(text):
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:", target):
                    continue  # a link off the tree
                path, _, fragment = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                where = "%s:%d: %s" % (page, number, target)
                if not os.path.exists(os.path.join(root, resolved)):
                    findings.append(where + " (no such file)")
                elif fragment and resolved.endswith(".md") and fragment not in anchors(read(root, resolved)):
                    findings.append(where + " (no such heading)")
    return findings


def unlinked_pages(root):
    """The pages of docs/ the README does not link."""
    readme = read(root, "README.md") if os.path.exists(os.path.join(root, "README.md")) else ""
    linked = {os.path.normpath(t.partition("#")[0]) for t in LINK.findall(readme)}
    return [p for p in pages(root) if p != "README.md" and p not in linked]


def run_on_findings(root):
    """One line per bold lead-in ("**Heading.** text") that runs on from the line above it."""
    findings = []
    for page in pages(root):
        previous = ""
        for number, line in prose_lines(read(root, page)):
            if re.match(r"^\*\*[^*]+\.\*\*", line) and previous.strip() and not previous.lstrip().startswith(("-", "|")):
                findings.append("%s:%d: %s" % (page, number, line[:40]))
            previous = line
    return findings


def launcher_commands(usage):
    """The commands the launcher's usage lists, in order."""
    return re.findall(r"^(?:usage:)?\s+\./qualmira (\S+)", usage, re.M)


def unnamed_commands(readme, usage):
    """The launcher's commands the README does not name as `./qualmira NAME`."""
    return [c for c in launcher_commands(usage) if not re.search(r"\./qualmira %s\b" % re.escape(c), readme)]


def help_options(usage):
    """The options a program's --help lists (without --help itself)."""
    return re.findall(r"^  --([a-z0-9-]+)", usage, re.M)


def options_without_row(readme, usage):
    """The options of the usage that no row of the README's tables names (as `--name` in its first cell)."""
    first_cells = [line.split("|")[1] for line in readme.split("\n") if line.startswith("|") and line.count("|") > 2]
    return [o for o in help_options(usage) if not any(re.search(r"`--%s\b" % re.escape(o), c) for c in first_cells)]


def unnamed_folders(root, page):
    """The folders at the top of the tree (not those .gitignore leaves out, nor hidden ones but .ci/) that
    `page` does not name as `folder/`."""
    text = read(root, page)
    ignored = {"build"}
    if os.path.exists(os.path.join(root, ".gitignore")):
        ignored |= {line.strip().strip("/") for line in read(root, ".gitignore").split("\n") if line.strip()}
    folders = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)) and d not in ignored
                     and (not d.startswith(".") or d == ".ci"))
    return [d for d in folders if "`%s/`" % d not in text]


class DocTreeTest(unittest.TestCase):
    """The checks on small trees with one fault each, so that each can be seen to catch it."""

    def tree(self, files):
        root = tempfile.mkdtemp(prefix="qualmira-docs-")
        self.addCleanup(shutil.rmtree, root, True)
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)
        return root

    def test_each_check_finds_its_fault_and_passes_a_sound_tree(self):
        sound = {"README.md": "# Q\n\nSee [a](docs/a.md#two-words) and [b](docs/b.md).\n",
                 "docs/a.md": "# A\n\n## Two words\n\n**Lead.** text\n\n```\n[x](nowhere.md)\n```\n",
                 "docs/b.md": "# B\n\nBack to [the README](../README.md#q), [off](https://example.invalid/x).\n"}
        cases = [
            ("sound", {}, [], [], []),
            ("missing file", {"docs/b.md": "# B\n\n[gone](c.md)\n"}, ["docs/b.md:3: c.md (no such file)"], [], []),
            ("missing heading", {"README.md": "# Q\n\n[a](docs/a.md#one-word) [b](docs/b.md)\n"},
             ["README.md:3: docs/a.md#one-word (no such heading)"], [], []),
            ("page not linked", {"docs/c.md": "# C\n"}, [], ["docs/c.md"], []),
            ("lead-in runs on", {"docs/a.md": "# A\n\n## Two words\nabove\n**Lead.** text\n"}, [], [],
             ["docs/a.md:5: **Lead.** text"]),
        ]
        for name, change, links, unlinked, run_on in cases:
            with self.subTest(case=name):
                root = self.tree(dict(sound, **change))
                self.assertEqual(link_findings(root), links)
                self.assertEqual(unlinked_pages(root), unlinked)
                self.assertEqual(run_on_findings(root), run_on)

    def test_a_launcher_command_the_readme_does_not_name_is_found(self):
        usage = ("usage: ./qualmira run [options] [FILE ...]\n           run it\n"
                 "       ./qualmira test [CTEST-ARGUMENT ...]\n       ./qualmira bench\n"
                 "Run './qualmira run --help' for the run options.\n")
        self.assertEqual(launcher_commands(usage), ["run", "test", "bench"])
        cases = [("./qualmira run, ./qualmira test and ./qualmira bench", []),
                 ("the two commands: ./qualmira run, ./qualmira test", ["bench"]),
                 ("./qualmira runs and ./qualmira tests, ./qualmira bench", ["run", "test"])]
        for readme, expected in cases:
            with self.subTest(readme=readme):
                self.assertEqual(unnamed_commands(readme, usage), expected)

    def test_an_option_without_a_row_is_found(self):
        usage = "options:\n  -h, --help   show this\n  --out DIR    where\n  --no-quicklook\n                the picture\n"
        self.assertEqual(help_options(usage), ["out", "no-quicklook"])
        cases = [("| `--out DIR` | where |\n| `--no-quicklook` | no picture |\n", []),
                 ("| `--out DIR` | where, unlike `--no-quicklook` |\n", ["no-quicklook"]),
                 ("Use `--out DIR` and `--no-quicklook`.\n", ["out", "no-quicklook"]),
                 ("| `--outside` | x |\n| `--no-quicklook` | y |\n", ["out"])]
        for readme, expected in cases:
            with self.subTest(readme=readme):
                self.assertEqual(options_without_row(readme, usage), expected)

    def test_a_folder_the_page_does_not_name_is_found(self):
        root = self.tree({"docs/a.md": "- `run/` - the run\n- `.ci/` - CI\n- stats, unnamed\n",
                          "run/x.cpp": "", "stats/y.cpp": "", ".ci/run": "", ".git/HEAD": "", "build/z": "",
                          ".gitignore": "/out/\n", "out/a": ""})
        self.assertEqual(unnamed_folders(root, "docs/a.md"), ["docs", "stats"])

    def test_headings_give_their_anchors(self):
        cases = [("Two words", "two-words"), ("The group files: `group.tsv` and `index.html`",
                                               "the-group-files-grouptsv-and-indexhtml"),
                 ("Qualmira.ini", "qualmiraini"), ("Output folders: ownership, locking and `--jobs`",
                                                   "output-folders-ownership-locking-and---jobs")]
        for heading, expected in cases:
            with self.subTest(heading=heading):
                self.assertEqual(anchor(heading), expected)


class RepositoryDocsTest(unittest.TestCase):
    def test_every_link_leads_somewhere(self):
        self.assertEqual(link_findings(ROOT), [])

    def test_the_readme_links_every_reference_page(self):
        self.assertTrue(any(p.startswith("docs/") for p in pages(ROOT)))
        self.assertEqual(unlinked_pages(ROOT), [])

    def test_the_readme_names_every_command_of_the_launcher(self):
        usage = subprocess.run(["bash", os.path.join(ROOT, "qualmira"), "--help"], capture_output=True,
                               encoding="utf-8", timeout=60).stdout
        self.assertIn("run", launcher_commands(usage))
        self.assertEqual(unnamed_commands(read(ROOT, "README.md"), usage), [])

    @unittest.skipUnless(COMMAND, "the command is built natively")
    def test_the_readme_has_a_row_for_every_option_of_run(self):
        usage = subprocess.run([COMMAND, "run", "--help"], capture_output=True, encoding="utf-8", timeout=60).stdout
        self.assertIn("out", help_options(usage))
        self.assertEqual(options_without_row(read(ROOT, "README.md"), usage), [])

    def test_the_architecture_page_names_every_folder(self):
        self.assertEqual(unnamed_folders(ROOT, "docs/architecture.md"), [])

    def test_every_bold_lead_in_starts_a_paragraph(self):
        self.assertEqual(run_on_findings(ROOT), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
