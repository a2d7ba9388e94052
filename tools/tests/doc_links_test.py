"""Tests of tools/doc-links: the project's own documents, and small trees
whose documents point to what is there and to what is not."""
import os
import unittest

from guards import ROOT, ScratchCase, run

TOOL = os.path.join(ROOT, "tools", "doc-links")

# A tree whose documents point only to what is there, in every form the
# tool reads, beside words that name no file of the tree.
GOOD = {
    "README.md": "# Tool\n\nSee [building](doc/building.md), [its options](doc/building.md#the-options-and-why)"
                 " and [this page](#tool); run `tools/lint` on `main.cpp` or `src.*`.\n"
                 "Not files: `build/release/x`, `/dev/urandom`, `<expected>`, `std::string`,"
                 " `g++-<triple>`, `include/c++/v1`, `***Skipped`, [a site](https://example.invalid/x).\n\n"
                 "    tools/nothing --a-command\n",
    "CONTRIBUTING.md": "# Contributing\n\n[Back](README.md).\n",
    "doc/building.md": "# Building\n\n## The options, and why\n\nUp: [README](../README.md).\n",
    "tools/lint": "#!/bin/sh\n",
    "main.cpp": "int main() {}\n",
    "src.h": "",
}


class DocLinks(ScratchCase):
    def tree(self, **changed):
        for name, text in {**GOOD, **changed}.items():
            self.write(name, text)
        return run([TOOL, "--root", self.scratch])

    def test_the_projects_own_documents_point_to_what_is_there(self):
        self.assertPasses(run([TOOL], cwd=os.path.join(ROOT, "doc")), "every link and named file")

    def test_a_tree_whose_documents_point_to_what_is_there_passes(self):
        self.assertPasses(self.tree(), "3 documents")

    def test_what_is_not_there_is_refused_and_named(self):
        cases = [
            ("a link to no file", "doc/building.md",
             GOOD["doc/building.md"] + "[gone](missing.md)\n", "doc/building.md:6: the link missing.md"),
            ("a link to no heading", "CONTRIBUTING.md",
             "# Contributing\n\n[Options](doc/building.md#options)\n", "names no heading of doc/building.md"),
            ("a link to no heading of its own page", "CONTRIBUTING.md",
             "# Contributing\n\n[Here](#elsewhere)\n", "names no heading of CONTRIBUTING.md"),
            ("a path that is not there", "README.md",
             GOOD["README.md"] + "Run `tools/lnt`.\n", "`tools/lnt` is no file of the tree"),
            ("a pattern that matches nothing", "README.md",
             GOOD["README.md"] + "In `helper.*`.\n", "`helper.*` is no file of the tree"),
        ]
        for why, name, text, words in cases:
            with self.subTest(why):
                self.assertRefuses(self.tree(**{name: text}), words)

    def test_a_document_that_is_not_there_is_refused(self):
        self.tree()
        self.assertRefuses(run([TOOL, "--root", self.scratch, "doc/design.md"]),
                           "doc/design.md: no such document")


if __name__ == "__main__":
    unittest.main()
