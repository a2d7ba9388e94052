"""Tests of tools/hardening-check: a build folder of the test's own, two
objects and a program made by the compiler from tiny sources, with every
protection and with one of them lost, on one object or at the link."""
import json
import os
import platform
import unittest

from guards import ROOT, ScratchCase, need, run

STORE = r"""
#include <cstdio>
#include <cstring>
// A buffer on the stack (for the stack protector), filled by calls that
// _FORTIFY_SOURCE checks.
int Store(const char* text, unsigned long size) {
  char buffer[64];
  std::memcpy(buffer, text, size);
  std::snprintf(buffer + 8, sizeof buffer - 8, "%s", text);
  return buffer[0] + buffer[9];
}
"""
MAIN = r"""
int Store(const char* text, unsigned long size);
int main(int argc, char** argv) { return Store(argv[0], static_cast<unsigned long>(argc)); }
"""
X86 = platform.machine() in ("x86_64", "AMD64", "i686", "i386")
PROTECTIONS = ["-fPIE", "-fstack-protector-strong", "-fstack-clash-protection",
               "-D_FORTIFY_SOURCE=3"] + (["-fcf-protection=full"] if X86 else [])
LINK = ["-pie", "-Wl,-z,relro,-z,now"]


class HardeningCheck(ScratchCase):
    def setUp(self):
        super().setUp()
        need(self, "g++", "readelf", "nm")
        self.write("store.cpp", STORE)
        self.write("main.cpp", MAIN)

    def build(self, store_flags=(), main_flags=(), link=None):
        """Compiles both objects with the protections and the flags given after
        them, records the commands, links the program; returns the folder."""
        commands = []
        objects = []
        for source, target, extra in (("store.cpp", "session_store", store_flags),
                                      ("main.cpp", "session-demo", main_flags)):
            obj = f"CMakeFiles/{target}.dir/{source}.o"
            os.makedirs(self.path(os.path.dirname(obj)), exist_ok=True)
            arguments = ["g++", "-O2", *PROTECTIONS, *extra, "-o", obj, "-c",
                         self.path(source)]
            status, output = run(arguments, cwd=self.scratch)
            self.assertEqual(status, 0, output)
            commands.append({"directory": self.scratch, "command": " ".join(arguments),
                             "file": self.path(source)})
            objects.append(obj)
        with open(self.path("compile_commands.json"), "w", encoding="utf-8") as file:
            json.dump(commands, file)
        status, output = run(["g++", *(LINK if link is None else link), "-o", "session-demo",
                              *objects], cwd=self.scratch)
        self.assertEqual(status, 0, output)
        return self.scratch

    def check(self, build):
        return run([os.path.join(ROOT, "tools", "hardening-check"), build])

    def test_every_protection_passes(self):
        self.assertPasses(self.check(self.build()), "is hardened", "2 objects compiled with")

    def test_each_protection_lost_on_one_object_fails(self):
        both = (False, True)
        rows = [
            ("the weaker stack protector", ["-fstack-protector"], "strong stack protector", both),
            ("no stack protector", ["-fno-stack-protector"], "strong stack protector", both),
            ("_FORTIFY_SOURCE=2", ["-U_FORTIFY_SOURCE", "-D_FORTIFY_SOURCE=2"],
             "_FORTIFY_SOURCE=3", both),
            ("no stack-clash protection", ["-fno-stack-clash-protection"],
             "stack-clash protection", both),
            # main alone, whose code still links into a PIE without it.
            ("position-dependent code", ["-fno-PIE"], "position-independent code", (True,)),
        ]
        if X86:
            rows.append(("no control-flow protection", ["-fcf-protection=none"],
                         "control-flow protection", both))
        for name, flags, words, where in rows:
            for on_main in where:
                with self.subTest(name, on=("main" if on_main else "the store")):
                    build = self.build(main_flags=flags) if on_main else self.build(flags)
                    self.assertRefuses(self.check(build), "is compiled without", words)

    def test_each_protection_lost_at_the_link_fails(self):
        rows = [
            ("lazy binding", ["-pie", "-Wl,-z,relro,-z,lazy"], "binds lazily"),
            ("no RELRO", ["-pie", "-Wl,-z,norelro,-z,now"], "no GNU_RELRO"),
            ("not position-independent", ["-no-pie", "-Wl,-z,relro,-z,now"],
             "not position-independent"),
        ]
        for name, link, words in rows:
            with self.subTest(name):
                self.assertRefuses(self.check(self.build(link=link)), words)

    def test_a_build_without_its_record_fails(self):
        build = self.build()
        os.remove(os.path.join(build, "compile_commands.json"))
        self.assertRefuses(self.check(build), "compile_commands.json is not there")


if __name__ == "__main__":
    unittest.main()
