"""Tests of .ci/skips: real records that ctest writes of tiny tests, each of
which .ci/skips must refuse or pass. What the machine has is set by PATH: a
folder that holds a `groff` of the test's own, or one that holds none."""
import os
import sys
import time
import unittest

from guards import ROOT, ScratchCase, need, run

# GoogleTest's words for a skip, and a script's.
GTEST_SKIP = "echo 'x.cpp:1: Skipped'; echo '{reason}'; echo '[  SKIPPED ] T.t (0 ms)'"
TESTS = {
    "passes": ("sh", "-c", "echo hello"),
    "skips_for_groff": ("sh", "-c", GTEST_SKIP.format(reason="groff is not installed")),
    "skips_for_another_reason": (
        "sh", "-c", "echo 'checked that groff is not installed'; " +
        GTEST_SKIP.format(reason="the moon is not full")),
    "script_skips_for_groff": ("sh", "-c", "echo 'skipped: groff is not installed'; exit 77"),
    "skips_under_emulation": ("sh", "-c", GTEST_SKIP.format(
        reason="runs under qemu-user (qemu-s390x-static), whose own threads keep an "
               "unprivileged test from making a user namespace")),
    "disabled": ("sh", "-c", "true"),
    "not_run": ("/nonexistent/program",),
}


class Skips(ScratchCase):
    @classmethod
    def setUpClass(cls):
        cls.project = os.path.join(ROOT, "build", "guard-tests", "skips")
        os.makedirs(cls.project, exist_ok=True)
        lines = ["cmake_minimum_required(VERSION 3.25)", "project(records NONE)", "enable_testing()"]
        for name, command in TESTS.items():
            words = " ".join(f'"{word}"' for word in command)
            lines.append(f"add_test(NAME {name} COMMAND {words})")
        lines += [
            'set_tests_properties(skips_for_groff skips_for_another_reason skips_under_emulation '
            'PROPERTIES '
            'SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")',
            "set_tests_properties(script_skips_for_groff PROPERTIES SKIP_RETURN_CODE 77)",
            "set_tests_properties(disabled PROPERTIES DISABLED TRUE)",
        ]
        with open(os.path.join(cls.project, "CMakeLists.txt"), "w", encoding="utf-8") as file:
            file.write("\n".join(lines) + "\n")
        status, output = run(["cmake", "-S", cls.project, "-B", os.path.join(cls.project, "b")])
        assert status == 0, output

    def setUp(self):
        super().setUp()
        need(self, "cmake", "ctest")
        self.has = self.path("has")
        self.lacks = self.path("lacks")
        self.write("has/groff", "#!/bin/sh\n", 0o755)
        os.makedirs(self.lacks)

    def record(self, *names):
        """The JUnit record of a ctest run of the tests `names` alone."""
        junit = self.path(f"junit-{len(os.listdir(self.scratch))}.xml")
        pattern = "|".join(f"^{name}$" for name in names) or "^nothing$"
        run(["ctest", "--test-dir", os.path.join(self.project, "b"), "-R", pattern,
             "--output-junit", junit])
        self.assertTrue(os.path.isfile(junit), "ctest wrote no record")
        return junit

    def skips(self, junit, machine, *options):
        env = dict(os.environ, PATH=machine)
        return run([sys.executable, os.path.join(ROOT, ".ci", "skips"), *options, junit], env=env)

    def test_rows(self):
        rows = [
            # name, tests, machine, expected to pass, words of the verdict
            ("every test ran", ["passes"], "has", True, "1 of 1 tests ran"),
            ("a skip for what the machine lacks", ["passes", "skips_for_groff"], "lacks", True,
             "for want of what this machine lacks"),
            ("a skip for what the machine has", ["passes", "skips_for_groff"], "has", False,
             "should have"),
            ("a script's skip for what the machine lacks", ["passes", "script_skips_for_groff"],
             "lacks", True, "1 of 2 tests ran"),
            ("a script's skip for what the machine has", ["passes", "script_skips_for_groff"],
             "has", False, "should have"),
            ("a known reason in other output, another in the skip",
             ["passes", "skips_for_another_reason"], "lacks", False, "no known reason"),
            ("a disabled test", ["passes", "disabled"], "lacks", False, "not run (disabled)"),
            ("a program that is not there", ["passes", "not_run"], "lacks", False,
             "not run (notrun)"),
            ("a record of no test", [], "lacks", False, "no test that ran"),
            ("a record of skips alone", ["skips_for_groff"], "lacks", False, "no test that ran"),
        ]
        for name, tests, machine, passes, words in rows:
            with self.subTest(name):
                result = self.skips(self.record(*tests), getattr(self, machine))
                (self.assertPasses if passes else self.assertRefuses)(result, words)

    def test_the_emulator_named_skip_only_where_the_run_is_emulated(self):
        junit = self.record("passes", "skips_under_emulation")
        self.assertPasses(self.skips(junit, self.lacks, "--emulated"),
                          "for want of what this machine lacks")
        self.assertRefuses(self.skips(junit, self.lacks), "should have")

    def test_a_record_of_another_run(self):
        junit = self.record("passes")
        time.sleep(0.01)
        stamp = self.write("stamp", "")
        self.assertRefuses(self.skips(junit, self.lacks, "--newer-than", stamp), "older")
        os.utime(junit)
        self.assertPasses(self.skips(junit, self.lacks, "--newer-than", stamp))

    def test_fewer_tests_than_ctest_ran(self):
        junit = self.record("passes", "skips_for_groff")
        self.assertRefuses(self.skips(junit, self.lacks, "--tests", "3"), "fewer than the 3")
        self.assertPasses(self.skips(junit, self.lacks, "--tests", "2"))


if __name__ == "__main__":
    unittest.main()
