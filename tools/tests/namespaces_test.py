"""Tests of tools/with-bind and tools/valgrind-check: a bind that only the
command sees, a system that gives no private mount namespace (an `unshare`
that fails, first on PATH), and tiny programs that cc makes, for valgrind
to pass or refuse."""
import os
import unittest

from guards import ROOT, ScratchCase, need, run

# Reads 27 bytes of /dev/urandom as session-demo does, and fails as it does
# where the device ends at once: one fatal line, "EOF", and status 1.
PROGRAM = r"""
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
int main(void) {
  char bytes[27];
  FILE* device = fopen("/dev/urandom", "rb");
  if (device == NULL) return 2;
  size_t got = fread(bytes, 1, sizeof bytes, device);
  fclose(device);
  LEAK
  if (got == 0) {
    char stamp[32];
    time_t now = time(NULL);
    strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", localtime(&now));
    fprintf(stderr, "%s EOF\n", stamp);
    return 1;
  }
  return 0;
}
"""


class Namespaces(ScratchCase):
    def setUp(self):
        super().setUp()
        need(self, "unshare", "mount")
        # A system that gives no namespace: unshare always fails.
        self.write("no-namespaces/unshare", "#!/bin/sh\necho 'unshare: Operation not permitted' >&2\n"
                   "exit 1\n", 0o755)
        self.without = dict(os.environ, PATH=f"{self.path('no-namespaces')}:{os.environ['PATH']}")

    def tool(self, name):
        return os.path.join(ROOT, "tools", name)

    def test_with_bind_shows_the_source_at_the_target_to_the_command_alone(self):
        source = self.write("source", "the source\n")
        target = self.write("target", "the target\n")
        self.assertPasses(run([self.tool("with-bind"), "--check"]))
        self.assertPasses(run([self.tool("with-bind"), source, target, "cat", target]),
                          "the source")
        with open(target, encoding="utf-8") as file:
            self.assertEqual(file.read(), "the target\n", "the bind is seen outside")

    def test_with_bind_fails_where_no_namespace_can_be_made(self):
        source = self.write("source", "the source\n")
        target = self.write("target", "the target\n")
        self.assertRefuses(run([self.tool("with-bind"), "--check"], env=self.without))
        self.assertRefuses(run([self.tool("with-bind"), source, target, "cat", target],
                               env=self.without))

    def program(self, leak):
        need(self, "cc", "valgrind")
        self.write("program.c", PROGRAM.replace("LEAK", "(void)malloc(100);" if leak else ""))
        program = self.path("program")
        status, output = run(["cc", "-g", "-O0", "-o", program, self.path("program.c")])
        self.assertEqual(status, 0, output)
        return program

    def test_valgrind_check_passes_a_sound_program(self):
        self.assertPasses(run([self.tool("valgrind-check"), self.program(leak=False)]),
                          "no memory errors, nothing lost")

    def test_valgrind_check_refuses_a_leak(self):
        self.assertRefuses(run([self.tool("valgrind-check"), self.program(leak=True)]),
                           "definitely lost")

    def test_valgrind_check_without_a_namespace_fails_under_ci_and_skips_by_hand(self):
        program = self.program(leak=False)
        by_hand = {key: value for key, value in self.without.items() if key != "CI"}
        self.assertPasses(run([self.tool("valgrind-check"), program], env=by_hand), "skipped")
        self.assertRefuses(run([self.tool("valgrind-check"), program],
                               env=dict(self.without, CI="true")), "needs a private mount namespace")


if __name__ == "__main__":
    unittest.main()
