#!/usr/bin/env python3
"""Checks every #include of a source tree against its declared rooms.

usage: check_layering.py <root> [--rooms <file>] [--readme <file>]
       (rooms default: <root>/src/rooms.txt; with --readme, that file must quote the rooms)

Each include that names a file of the tree must stay inside its room or reach a room the
includer builds on (directly or through lower rooms; a sealed room only directly). Prints one
line per offending include, naming file and line, and exits 1 if there is any. A "pending"
line of the rooms file tolerates one named include until it is moved, and fails once it is gone.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp', '.inl')
# Where an include of the form <a/b.hpp> or "a/b.hpp" is looked up, after the includer's own folder.
SEARCH_DIRS = ('src', 'include', 'ralvo/include', 'ralvo/src', 'python/src')
# The folders whose files are checked.
CHECKED_DIRS = ('src', 'ralvo', 'include', 'python/src')


class Rooms:
    def __init__(self, path):
        self.order = []      # room names, lowest first
        self.paths = {}      # path -> room
        self.base = {}       # room -> rooms it names
        self.sealed = set()
        self.pending = set()  # (file, include as written) still to be moved
        self.lines = []       # the declarations, spaces normalised, for the README's quote
        with open(path) as f:
            for number, line in enumerate(f, 1):
                line = line.split('#', 1)[0].strip()
                if not line:
                    continue
                where = f'{path}:{number}'
                if line.startswith('pending '):
                    words = line.split()
                    if len(words) != 3:
                        raise SystemExit(f'{where}: expected "pending <file> <included name>"')
                    self.pending.add((words[1], words[2]))
                    continue
                if ':' not in line:
                    raise SystemExit(f'{where}: expected "room paths : builds on"')
                self.lines.append(' '.join(line.split()))
                head, deps = line.split(':', 1)
                words = head.split()
                if words and words[0] == 'sealed':
                    words = words[1:]
                    self.sealed.add(words[0] if words else '')
                if len(words) < 2:
                    raise SystemExit(f'{where}: a room needs a name and at least one path')
                name, paths = words[0], words[1:]
                if name in self.base:
                    raise SystemExit(f'{where}: room {name} declared twice')
                for dep in deps.split():
                    if dep not in self.base:
                        raise SystemExit(f'{where}: room {name} builds on {dep}, which is not declared above it')
                for p in paths:
                    self.paths[os.path.normpath(p)] = name
                self.base[name] = deps.split()
                self.order.append(name)
        # What each room sees, and what it rests on ignoring sealing (to tell "upwards" apart).
        self.visible, self.below = {}, {}
        for name in self.order:
            seen, below = set(), set()
            for dep in self.base[name]:
                seen.add(dep)
                seen |= self.visible[dep] - self.sealed
                below |= {dep} | self.below[dep]
            self.visible[name], self.below[name] = seen, below

    def room_of(self, path):
        holders = [p for p in self.paths if path == p or path.startswith(p + '/')]
        return self.paths[max(holders, key=len)] if holders else None

    def problem(self, source, target):
        """Why room `source` may not include room `target`, or None."""
        if source == target or target in self.visible[source]:
            return None
        if source in self.below[target]:
            return f'room {target} is above room {source}'
        if target in self.below[source]:
            return f'room {target} is sealed: only rooms that name it see it'
        return f'rooms {source} and {target} are not connected'


def tree_files(root):
    files = set()
    for top in CHECKED_DIRS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith(SOURCE_SUFFIXES):
                    files.add(os.path.relpath(os.path.join(folder, name), root))
    return files


def resolve(files, includer, name):
    for folder in (os.path.dirname(includer),) + SEARCH_DIRS:
        candidate = os.path.normpath(os.path.join(folder, name))
        if candidate in files:
            return candidate
    return None  # a system or third-party header


def check(root, rooms_file):
    rooms = Rooms(rooms_file)
    files = tree_files(root)
    problems, waiting = [], set()
    for path in sorted(files):
        room = rooms.room_of(path)
        if room is None:
            problems.append(f'{path}: belongs to no room of {os.path.relpath(rooms_file, root)}')
            continue
        with open(os.path.join(root, path), errors='replace') as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(files, path, match.group(2))
                if target is None:
                    continue
                target_room = rooms.room_of(target)
                if target_room is None:
                    continue  # reported for the file itself
                why = rooms.problem(room, target_room)
                if why and (path, match.group(2)) in rooms.pending:
                    waiting.add((path, match.group(2)))
                elif why:
                    problems.append(f'{path}:{number}: includes {target} of room {target_room} from room {room}: {why}')
    for path, name in sorted(rooms.pending - waiting):
        problems.append(f'{path}: pending include {name} is gone or allowed now; strike it from the rooms file')
    return problems


def readme_problems(readme, rooms_file):
    """The README must quote the declarations, in order, as one fenced block."""
    wanted = Rooms(rooms_file).lines
    blocks, block = [], None
    with open(readme) as f:
        for line in f:
            if line.startswith('```'):
                if block is None:
                    block = []
                else:
                    blocks.append(block)
                    block = None
            elif block is not None and line.strip():
                block.append(' '.join(line.split()))
    if wanted in blocks:
        return []
    return [f'{readme}: no block quotes the rooms of {rooms_file} as they are']


def main(argv):
    args = argv[1:]
    options = {}
    while len(args) >= 2 and args[-2] in ('--rooms', '--readme'):
        options[args[-2]] = args[-1]
        args = args[:-2]
    if len(args) != 1:
        raise SystemExit(__doc__)
    root = args[0]
    rooms_file = options.get('--rooms', os.path.join(root, 'src', 'rooms.txt'))
    problems = check(root, rooms_file)
    if '--readme' in options:
        problems += readme_problems(options['--readme'], rooms_file)
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} include(s) against the rooms of {rooms_file}')
        return 1
    print('every include keeps to the rooms of', rooms_file)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
