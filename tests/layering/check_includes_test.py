#!/usr/bin/env python3
"""The layering check finds each kind of fault, and only faults, in a small tree."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_includes  # noqa: E402

# The headers every case's tree has.
TREE = [
    "platform/include/platform/File.h",
    "platform/ui/UiBackend.h",
    "patchcore/include/patchcore/Patcher.h",
    "patchcore/src/install/SafePath.h",
    "patchcore/src/transfer/RetryPolicy.h",
    "patchcore/src/UpdateCheck.h",
    "appcore/include/appcore/Version.h",
    "tools/include/tools/Printable.h",
    "tests/support/TestSupport.h",
]

# (including file, include line, whether the check must object)
CASES = [
    # System headers outside the backend folders.
    ("patchcore/src/A.cpp", "<unistd.h>", True),
    ("patchcore/src/A.cpp", "<curl/curl.h>", True),
    ("patchcore/src/A.cpp", "<stdio.h>", True),
    ("appcore/A.cpp", "<gtk/gtk.h>", True),
    ("quillet/A.cpp", "<X11/Xlib.h>", True),
    ("patch/A.cpp", "<windows.h>", True),
    ("tools/A.cpp", "<sys/stat.h>", True),
    ("platform/common/A.cpp", "<unistd.h>", True),
    ("platform/ui/console/A.cpp", "<poll.h>", True),
    ("platform/include/platform/A.h", "<sys/types.h>", True),
    ("tests/unit/A.cpp", "<curl/curl.h>", True),
    ("tests/e2e/A.cpp", "<gtk/gtk.h>", True),
    ("appcore/A.cpp", "<zlib.h>", True),
    ("patchcore/src/A.cpp", "<isa-l/crc.h>", True),
    ("patchcore/src/A.cpp", "<immintrin.h>", True),
    # ... and what is allowed.
    ("patchcore/src/A.cpp", "<string>", False),
    ("appcore/A.cpp", "<system_error>", False),
    ("platform/posix/A.cpp", "<unistd.h>", False),
    ("platform/curl/A.cpp", "<curl/curl.h>", False),
    ("platform/ui/gtk/A.cpp", "<gtk/gtk.h>", False),
    ("platform/ui/x11/A.cpp", "<X11/Xlib.h>", False),
    ("platform/ui/posix/A.cpp", "<poll.h>", False),
    ("platform/win32/A.cpp", "<windows.h>", False),
    ("patchcore/src/checksum/isal/A.cpp", "<isa-l/crc.h>", False),
    ("patchcore/src/A.cpp", "<zlib.h>", False),
    ("patchcore/src/checksum/CarrylessCrc.cpp", "<immintrin.h>", False),
    ("tests/unit/A.cpp", "<unistd.h>", False),
    ("tests/unit/A.cpp", "<gtest/gtest.h>", False),
    ("bench/A.cpp", "<benchmark/benchmark.h>", False),
    # The engine sees only the platform's public headers.
    ("patchcore/src/A.cpp", '"platform/File.h"', False),
    ("patchcore/src/A.cpp", '"platform/ui/UiBackend.h"', True),
    ("patchcore/include/patchcore/A.h", '"patchcore/src/install/SafePath.h"', True),
    ("patchcore/src/A.cpp", '"appcore/Version.h"', True),
    # Names from the top of the tree; private headers bare beside their sources.
    ("appcore/A.cpp", '"patchcore/Patcher.h"', False),
    ("appcore/A.cpp", '"../patchcore/include/patchcore/Patcher.h"', True),
    ("appcore/A.cpp", '"patchcore/include/patchcore/Patcher.h"', True),
    ("appcore/A.cpp", '"Version.h"', True),
    ("appcore/A.cpp", '"appcore/Version.h"', False),
    ("appcore/A.cpp", '"appcore/Missing.h"', True),
    ("appcore/A.cpp", '"appcore/include/appcore/Version.h"', True),
    # appcore's public headers: its own, the engine's and the platform's public ones.
    ("appcore/include/appcore/A.h", '"appcore/Version.h"', False),
    ("appcore/include/appcore/A.h", '"patchcore/Patcher.h"', False),
    ("appcore/include/appcore/A.h", '"tests/support/TestSupport.h"', True),
    ("patchcore/src/install/A.cpp", '"SafePath.h"', False),
    ("patchcore/src/install/A.cpp", '"install/SafePath.h"', True),
    ("patchcore/src/A.cpp", '"UpdateCheck.h"', False),
    ("patchcore/src/A.cpp", '"patchcore/src/install/SafePath.h"', True),
    ("patchcore/src/A.cpp", '"Missing.h"', True),
    # The engine's rooms: the run names any room's header from patchcore/src, a
    # room only those of the rooms below it, and none the run's own.
    ("patchcore/src/A.cpp", '"install/SafePath.h"', False),
    ("patchcore/src/A.cpp", '"SafePath.h"', True),
    ("patchcore/src/trust/A.cpp", '"install/SafePath.h"', False),
    ("patchcore/src/install/A.cpp", '"transfer/RetryPolicy.h"', True),
    ("patchcore/src/transfer/A.cpp", '"UpdateCheck.h"', True),
    ("patchcore/src/transfer/A.cpp", '"install/Missing.h"', True),
    ("patchcore/src/checksum/isal/A.cpp", '"install/SafePath.h"', True),
    ("platform/ui/console/A.cpp", '"platform/ui/UiBackend.h"', False),
    ("platform/ui/console/A.cpp", '"../UiBackend.h"', True),
    ("platform/ui/A.cpp", '"UiBackend.h"', False),
    ("platform/include/platform/A.h", '"platform/ui/UiBackend.h"', True),
    # Only the tests reach the engine's private headers; nobody the platform's.
    ("tests/unit/A.cpp", '"patchcore/src/install/SafePath.h"', False),
    ("appcore/A.cpp", '"patchcore/src/install/SafePath.h"', True),
    ("tests/unit/A.cpp", '"platform/ui/UiBackend.h"', True),
    ("tools/A.cpp", '"appcore/Version.h"', True),
    # The publisher's headers, all in tools/include: for the publisher and its tests.
    ("tools/A.cpp", '"tools/Printable.h"', False),
    ("tools/include/tools/A.h", '"tools/Printable.h"', False),
    ("tools/include/tools/A.h", '"patchcore/Patcher.h"', False),
    ("tests/unit/A.cpp", '"tools/Printable.h"', False),
    ("tools/A.cpp", '"Printable.h"', True),
    ("tools/A.cpp", '"tools/include/tools/Printable.h"', True),
    ("tools/A.cpp", '"tools/Missing.h"', True),
    ("tools/include/tools/A.h", '"tests/support/TestSupport.h"', True),
    ("appcore/A.cpp", '"tools/Printable.h"', True),
    ("patchcore/src/A.cpp", '"tools/Printable.h"', True),
    # A folder without rules is a fault of its own.
    ("newpart/A.cpp", "<string>", True),
]


class CheckIncludesTest(unittest.TestCase):
    def test_cases(self):
        for path, include, fault in CASES:
            with self.subTest(path=path, include=include), tempfile.TemporaryDirectory() as root:
                for header in TREE + [path]:
                    os.makedirs(os.path.join(root, os.path.dirname(header)), exist_ok=True)
                    with open(os.path.join(root, header), "w") as text:
                        text.write("#include %s\n" % include if header == path else "#pragma once\n")
                seen, faults = check_includes.check(root)
                self.assertEqual(seen, len(TREE) + (0 if path.startswith("newpart/") else 1))
                self.assertEqual(bool(faults), fault, faults)
                if fault:
                    self.assertTrue(faults[0].startswith(path + ":"), faults)

    def test_header_outside_the_include_folder(self):
        # appcore's and the publisher's headers are all in their include folder:
        # one left beside the sources is not theirs, though the file is there.
        for part in ("appcore", "tools"):
            with self.subTest(part=part), tempfile.TemporaryDirectory() as root:
                files = {part + "/Stray.h": "#pragma once\n",
                         part + "/A.cpp": '#include "%s/Stray.h"\n' % part}
                for name, text in files.items():
                    os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                    with open(os.path.join(root, name), "w") as out:
                        out.write(text)
                seen, faults = check_includes.check(root)
                self.assertEqual(seen, 2)
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(part + "/A.cpp:1: "), faults)


if __name__ == "__main__":
    unittest.main()
