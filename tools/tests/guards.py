"""What the guards' tests share: the project's folder, running a guard as a
user would, scratch folders, and rows that skip by hand but fail under CI
where a tool they need is missing."""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
UNDER_CI = os.environ.get("CI") == "true"


def run(command, **options):
    """Runs `command`, returning (status, stdout and stderr together)."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          check=False, **options)
    return done.returncode, done.stdout


def need(case, *tools):
    """Skips `case` by hand where a tool is missing, and fails it under CI."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        message = f"{', '.join(missing)} not installed"
        if UNDER_CI:
            case.fail(f"under CI every guard is tested, but {message}")
        case.skipTest(message)


class ScratchCase(unittest.TestCase):
    """A test with a scratch folder of its own, removed however it ends."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="guard-test-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.scratch, *parts)

    def write(self, name, text, mode=0o644):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        os.chmod(path, mode)
        return path

    def assertRefuses(self, result, *words):
        status, output = result
        self.assertNotEqual(status, 0, f"passed what it must refuse:\n{output}")
        for word in words:
            self.assertIn(word, output)

    def assertPasses(self, result, *words):
        status, output = result
        self.assertEqual(status, 0, f"refused what it must pass:\n{output}")
        for word in words:
            self.assertIn(word, output)
