#!/usr/bin/env python3
"""The layering check on small trees: it passes a tree that keeps to its rooms and names file
and line of every include that does not."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layering.py')

ROOMS = '''# room  paths  : builds on
public  include/zok            :
base    src/base               : public
sealed stand  ralvo            : base
low     src/low                : base stand
left    src/left               : low
right   src/right              : low
top     src/top                : left right
'''

# A tree whose every include keeps to the rooms above.
CLEAN = {
    'include/zok/Api.hpp': '#pragma once\n#include <vector>\n',
    'src/base/Base.hpp': '#include <zok/Api.hpp>\n',
    'ralvo/include/Stand/Stand.hpp': '#include "base/Base.hpp"\n',
    'src/low/Low.hpp': '#include <Stand/Stand.hpp>\n#include "base/Base.hpp"\n',
    'src/left/Left.cpp': '#include "left/Left.hpp"\n#include "low/Low.hpp"\n#include <zok/Api.hpp>\n',
    'src/left/Left.hpp': '#pragma once\n',
    'src/right/Right.cpp': '  #  include "low/Low.hpp"\n',
    'src/top/Top.cpp': '#include "left/Left.hpp"\n#include "right/Right.cpp"\n#include "base/Base.hpp"\n',
}


def run(files, rooms=ROOMS, options=()):
    with tempfile.TemporaryDirectory() as root:
        for path, text in {**files, 'src/rooms.txt': rooms}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        command = [sys.executable, CHECK, root] + [os.path.join(root, o) if o.endswith('.md') else o for o in options]
        done = subprocess.run(command, capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class LayeringCheck(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)

    def test_each_wrong_include_is_named_with_file_and_line(self):
        cases = [
            # (file, its text, expected words of the report)
            ('src/low/Low.hpp', '#include <Stand/Stand.hpp>\n#include "left/Left.hpp"\n',
             'src/low/Low.hpp:2: includes src/left/Left.hpp of room left from room low: room left is above room low'),
            ('src/base/Base.hpp', '#include <zok/Api.hpp>\n\n#include "top/Top.cpp"\n',
             'src/base/Base.hpp:3: includes src/top/Top.cpp of room top from room base: room top is above room base'),
            ('src/left/Left.hpp', '#pragma once\n#include "right/Right.cpp"\n',
             'src/left/Left.hpp:2: includes src/right/Right.cpp of room right from room left: '
             'rooms left and right are not connected'),
            ('src/top/Top.cpp', '#include <Stand/Stand.hpp>\n',
             'src/top/Top.cpp:1: includes ralvo/include/Stand/Stand.hpp of room stand from room top: '
             'room stand is sealed'),
            ('include/zok/Api.hpp', '#include "low/Low.hpp"\n',
             'include/zok/Api.hpp:1: includes src/low/Low.hpp of room low from room public: room low is above'),
            ('src/stray/Stray.cpp', '#include "base/Base.hpp"\n', 'src/stray/Stray.cpp: belongs to no room'),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                code, out = run({**CLEAN, path: text})
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)
                self.assertIn('1 include(s) against the rooms', out)

    def test_pending_include_is_tolerated_until_it_is_gone(self):
        wrong = {**CLEAN, 'src/low/Low.hpp': '#include "top/Top.cpp"\n'}
        pending = ROOMS + 'pending src/low/Low.hpp top/Top.cpp\n'
        self.assertEqual(run(wrong, pending)[0], 0)
        code, out = run(CLEAN, pending)
        self.assertEqual(code, 1, out)
        self.assertIn('src/low/Low.hpp: pending include top/Top.cpp is gone', out)

    def test_rooms_file_must_build_on_rooms_declared_below(self):
        code, out = run(CLEAN, ROOMS.replace('low     src/low                : base stand',
                                             'low     src/low                : base stand top'))
        self.assertNotEqual(code, 0)
        self.assertIn('room low builds on top, which is not declared above it', out)

    def test_readme_quotes_the_rooms_as_declared(self):
        quoted = ''.join(line + '\n' for line in ROOMS.splitlines() if not line.startswith('#'))
        readme = f'# Tree\n\n```\n{quoted}```\n'
        self.assertEqual(run({**CLEAN, 'README.md': readme}, options=('--readme', 'README.md'))[0], 0)
        stale = readme.replace('top     src/top                : left right', 'top src/top : left')
        code, out = run({**CLEAN, 'README.md': stale}, options=('--readme', 'README.md'))
        self.assertEqual(code, 1, out)
        self.assertIn('README.md: no block quotes the rooms', out)


if __name__ == '__main__':
    unittest.main()
