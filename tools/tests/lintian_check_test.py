"""Tests of tools/lintian-check: tiny packages that dpkg-deb makes, one that
lintian accepts and one that draws warnings alone, a file that is no
package, and a lintian that cannot start."""
import gzip
import os
import unittest

from guards import ROOT, ScratchCase, need, run

CONTROL = """Package: guard-test
Version: 1.0
Architecture: all
Maintainer: Guard Test <guard-test@example.invalid>
Section: utils
Priority: optional
Description: {synopsis}
 It holds its copyright and changelog{more}.
"""
COPYRIGHT = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: guard-test

Files: *
Copyright: 2026 Guard Test
License: Expat
 Permission is hereby granted.
"""
CHANGELOG = """guard-test (1.0) unstable; urgency=medium

  * Release.

 -- Guard Test <guard-test@example.invalid>  Thu, 24 Dec 2026 00:00:00 +0000
"""


class LintianCheck(ScratchCase):
    def setUp(self):
        super().setUp()
        need(self, "lintian", "dpkg-deb")

    def package(self, synopsis, more, files=()):
        """A .deb of the control file's `synopsis`, its copyright, changelog and `files`."""
        root = self.path("root")
        self.write("root/DEBIAN/control", CONTROL.format(synopsis=synopsis, more=more))
        self.write("root/usr/share/doc/guard-test/copyright", COPYRIGHT)
        with gzip.GzipFile(self.path("root/usr/share/doc/guard-test/changelog.gz"), "wb",
                           mtime=0) as changelog:
            changelog.write(CHANGELOG.encode())
        for name, text in files:
            self.write(f"root/{name}", text)
        deb = self.path("guard-test.deb")
        status, output = run(["dpkg-deb", "--root-owner-group", "--build", root, deb])
        self.assertEqual(status, 0, output)
        return deb

    def check(self, deb, **options):
        return run([os.path.join(ROOT, "tools", "lintian-check"), deb], **options)

    def test_a_package_with_warnings_alone_fails(self):
        # An article to start the synopsis, and a package that holds only
        # its documentation: two W: tags, no E:.
        deb = self.package("a package for a test of a test", "")
        result = self.check(deb)
        self.assertRefuses(result, "W: guard-test: description-synopsis-starts-with-article",
                           "finds errors or warnings")
        self.assertNotIn("E: ", result[1])

    def test_what_is_no_package_fails(self):
        bad = self.write("bad.deb", "not an archive\n")
        self.assertRefuses(self.check(bad), "could not check")

    def test_a_lintian_that_cannot_start_fails(self):
        # As Perl ends a program whose module is missing: a message, exit 2.
        self.write("bin/lintian", "#!/bin/sh\necho \"Can't locate Lintian/Profile.pm in @INC\" >&2\n"
                   "exit 2\n", 0o755)
        deb = self.package("package for a test of a test", "")
        env = dict(os.environ, PATH=f"{self.path('bin')}:{os.environ['PATH']}")
        self.assertRefuses(self.check(deb, env=env), "could not check", "exit status 2")

    def test_a_lintian_that_says_nothing_of_its_kinds_passes(self):
        self.write("bin/lintian", "#!/bin/sh\necho 'I: guard-test: some-information'\n", 0o755)
        deb = self.package("package for a test of a test", "")
        env = dict(os.environ, PATH=f"{self.path('bin')}:{os.environ['PATH']}")
        self.assertPasses(self.check(deb, env=env), "no error or warning")


if __name__ == "__main__":
    unittest.main()
