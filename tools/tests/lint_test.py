"""Tests of tools/lint's exit status: in a clone of the project, files that
clang-format, clang-tidy or shellcheck each must refuse, and the files as
they are, which all three pass."""
import os
import shutil
import tempfile
import unittest

from guards import ROOT, ScratchCase, need, run


class Lint(ScratchCase):
    """One clone for every row (lint configures its build once), its files put
    back before each."""

    @classmethod
    def setUpClass(cls):
        cls.parent = tempfile.mkdtemp(prefix="guard-test-lint-")
        cls.clone = os.path.join(cls.parent, "clone")
        status, output = run(["git", "clone", "--quiet", "--no-hardlinks", ROOT, cls.clone])
        assert status == 0, output

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.parent, ignore_errors=True)

    def setUp(self):
        super().setUp()
        need(self, "git", "cmake", "clang-format-19", "clang-tidy-19", "shellcheck")
        # The working tree as it is, not only what is committed.
        for name in ("main.cpp", "tools/lint", "tools/with-bind"):
            shutil.copy(os.path.join(ROOT, name), os.path.join(self.clone, name))

    def lint(self, *files):
        env = dict(os.environ, LINT_JOBS="2")
        return run([os.path.join(self.clone, "tools", "lint"), *files], cwd=self.clone, env=env)

    def append(self, name, text):
        with open(os.path.join(self.clone, name), "a", encoding="utf-8") as file:
            file.write(text)

    def test_the_files_as_they_are_pass(self):
        self.assertPasses(self.lint("main.cpp", "tools/with-bind"), "clean")

    def test_a_file_out_of_format_fails(self):
        self.append("main.cpp", "int   Spaced( ) {return 0;}\n")
        self.assertRefuses(self.lint("main.cpp"), "clang-format-violations")

    def test_a_finding_of_clang_tidy_fails(self):
        self.append("main.cpp", "\ntypedef int TidyFinds;\n")
        self.assertRefuses(self.lint("main.cpp"), "modernize-use-using")

    def test_a_finding_of_shellcheck_fails(self):
        self.append("tools/with-bind", "echo $UNQUOTED\n")
        self.assertRefuses(self.lint("tools/with-bind"), "SC2086")


if __name__ == "__main__":
    unittest.main()
