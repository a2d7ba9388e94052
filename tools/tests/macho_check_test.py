"""Tests of tools/macho-check: tiny macOS programs that clang 19 and LLVM's
Mach-O linker (lld 19) make here, without a macOS SDK: one that calls
nothing of the C library's time zones, one that imports _localtime_r (the
Mach-O name of localtime_r), and ones of the wrong processor or system
version."""
import os
import unittest

from guards import ROOT, ScratchCase, need, run

SOURCE = """
struct tm;
extern "C" struct tm* localtime_r(const long*, struct tm*);
extern "C" int puts(const char*);
int main() {
  long t = 0;
  return CALL;
}
"""


class MachoCheck(ScratchCase):
    def setUp(self):
        super().setUp()
        need(self, "clang++-19", "ld64.lld-19", "llvm-otool-19", "llvm-nm-19", "llvm-objdump-19")

    def program(self, call, target="x86_64", macos="11.0"):
        self.write("program.cpp", SOURCE.replace("CALL", call))
        program = self.path(f"program-{target}-{macos}")
        status, output = run([
            "clang++-19", f"--target={target}-apple-macos{macos}", "-fuse-ld=lld", "-nostdlib",
            "-Wl,-undefined,dynamic_lookup", f"-Wl,-platform_version,macos,{macos},{macos}",
            "-o", program, self.path("program.cpp")])
        self.assertEqual(status, 0, output)
        return program

    def check(self, cputype, program):
        return run([os.path.join(ROOT, "tools", "macho-check"), cputype, program])

    def test_a_program_without_time_zone_calls_passes(self):
        self.assertPasses(self.check("X86_64", self.program('puts("x")')),
                          "calls none of localtime")
        self.assertPasses(self.check("ARM64", self.program('puts("x")', target="arm64")))

    def test_each_fault_fails(self):
        rows = [
            ("an import of _localtime_r", "X86_64", ("localtime_r(&t, nullptr) != nullptr",),
             "calls localtime_r"),
            ("another processor's", "ARM64", ('puts("x")',), "is for X86_64, not ARM64"),
            ("a later macOS", "X86_64", ('puts("x")', "x86_64", "12.0"), "later than 11.0"),
        ]
        for name, cputype, made, words in rows:
            with self.subTest(name):
                self.assertRefuses(self.check(cputype, self.program(*made)), words)

    def test_what_is_no_mach_o_fails(self):
        self.assertRefuses(self.check("X86_64", self.write("text", "text\n")), "not a Mach-O")


if __name__ == "__main__":
    unittest.main()
