"""Tests of bench/report.py's readings of a run: the instructions and the
calls of operator new in a callgrind record, and the pages that a run
touches, which tiny programs that cc makes show."""
import os
import sys
import unittest

from guards import ROOT, ScratchCase, need, run

sys.path.insert(0, os.path.join(ROOT, "bench"))
import report  # noqa: E402  (found through the path above)

# A record as callgrind writes it: operator new is named first where it is a
# caller (fn=), and later called by its number alone; two callers call it,
# one calls operator new[] and one calls malloc.
RECORD = """\
version: 1
creator: callgrind-3.19.0
events: Ir
fn=(1) operator new(unsigned long)
0 3
cfn=(2) malloc
calls=1 0
0 40
fn=(3) main
0 10
cfn=(1)
calls=2 0
0 86
cfn=(4) operator new[](unsigned long)
calls=1 0
0 43
cfn=(2)
calls=5 0
0 200
fn=(5) demo::Logger::Logger(int)
0 4
cfn=(1)
calls=1 0
0 43
totals: 429
"""

# A program with a 1 MiB array that it writes every STRIDE bytes: the pages
# it touches are its writes', whatever the size of the array.
PROGRAM = r"""
static char block[1 << 20];
int main(void) {
  for (unsigned long i = 0; i < sizeof block; i += STRIDE) block[i] = 1;
  return block[0] - 1;
}
"""


class ReadCallgrind(unittest.TestCase):
    def test_counts_every_call_of_operator_new_and_the_total(self):
        self.assertEqual(report.read_callgrind(RECORD.splitlines(True)), (429, 4))

    def test_a_record_without_a_total_is_refused(self):
        lines = [line for line in RECORD.splitlines(True) if not line.startswith("totals:")]
        with self.assertRaises(RuntimeError):
            report.read_callgrind(lines)


class PagesTouched(ScratchCase):
    def program(self, stride):
        self.write(f"touch-{stride}.c", PROGRAM.replace("STRIDE", str(stride)))
        binary = self.path(f"touch-{stride}")
        status, output = run(["cc", "-O1", "-o", binary, self.path(f"touch-{stride}.c")])
        self.assertEqual(status, 0, output)
        return binary

    def test_counts_the_pages_written_not_the_size_of_what_holds_them(self):
        need(self, "cc", "valgrind")
        page_kib = os.sysconf("SC_PAGE_SIZE") // 1024
        one = report.pages_touched(self.program(1 << 20))
        every = report.pages_touched(self.program(os.sysconf("SC_PAGE_SIZE")))
        # 256 pages of 4 KiB written against one; the rest of each run is
        # the same start-up and exit.
        self.assertEqual(every - one, ((1 << 20) // 1024) - page_kib)
        self.assertEqual(report.pages_touched(self.program(1 << 20)), one, "not the same twice")


if __name__ == "__main__":
    unittest.main()
