"""Tests of tests/manual_page_test, the manual page's own test: the page as
it is and with one of its EXAMPLES made wrong, each against a stand-in for
session-demo, a script that writes what the program writes (and holds the
error texts that the page lists, for strings(1) to find)."""
import os
import re
import unittest

from guards import ROOT, ScratchCase, need, run

STAND_IN = r"""#!/bin/sh
: <<'TEXTS'
The texts without a reason that the page lists, each a whole string:
EOF
unexpected EOF
SessionID does not exists
TEXTS
stamp() { date '+%Y/%m/%d %H:%M:%S'; }
if [ -d /dev/urandom ]; then echo "$(stamp) read /dev/urandom: Is a directory" >&2; exit 1; fi
if [ ! -e /dev/urandom ]; then
  echo "$(stamp) open /dev/urandom: No such file or directory" >&2
  exit 1
fi
size=$(head -c 27 /dev/urandom | wc -c)
if [ "$size" -eq 0 ]; then echo "$(stamp) EOF" >&2; exit 1; fi
if [ "$size" -lt 27 ]; then echo "$(stamp) unexpected EOF" >&2; exit 1; fi
echo "$(stamp) Created new session with ID RZMC5XinexILFE2Gek1drkd8rAkm8+LG8Tw=" >&2
echo "$(stamp) Update session data, set website to example.com" >&2
echo "$(stamp) Get session data: map[website:example.com]" >&2
"""


class ManualPage(ScratchCase):
    def setUp(self):
        super().setUp()
        need(self, "groff", "strings")
        if not os.path.isfile("/usr/share/zoneinfo/Asia/Tokyo"):
            self.skipTest("the zone database (tzdata) is not installed")
        self.program = self.write("session-demo", STAND_IN, 0o755)
        with open(os.path.join(ROOT, "man", "session-demo.1.in"), encoding="utf-8") as page:
            self.page = (page.read().replace("@SESSION_DEMO_PAGE_DATE@", "December 24, 2026")
                         .replace("@PROJECT_VERSION@", "1.0.0"))

    def check(self, page):
        return run([os.path.join(ROOT, "tests", "manual_page_test"),
                    self.write("session-demo.1", page), self.program])

    def test_the_page_as_it_is_passes(self):
        result = self.check(self.page)
        self.assertIn(result[0], (0, 77), result[1])  # 77: mandoc, or a namespace, missing
        self.assertIn("EXAMPLES' block 3: what a real run writes", result[1])

    def test_each_wrong_example_fails(self):
        rows = [
            ("Tokyo's hour", "2026/12/22 08:32:25", "2026/12/22 07:32:25",
             "a timestamp of EXAMPLES' block 3"),
            ("the missing device's line", "open /dev/urandom: No such",
             "read /dev/urandom: No such", "EXAMPLES' block 2 shows"),
            ("the missing device's exit status", "No such file or directory\n$ echo $?\n1",
             "No such file or directory\n$ echo $?\n0", "EXAMPLES' block 2 shows"),
            ("a line of the first run", "23:32:25 Update session data, set website to example.com",
             "23:32:25 Update session data, set website to example.org",
             "EXAMPLES' block 1 shows"),
        ]
        for name, right, wrong, words in rows:
            with self.subTest(name):
                self.assertEqual(len(re.findall(re.escape(right), self.page)), 1, right)
                self.assertRefuses(self.check(self.page.replace(right, wrong)), words)


if __name__ == "__main__":
    unittest.main()
