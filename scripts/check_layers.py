#!/usr/bin/env python3
"""The layer check over #include lines.

usage: check_layers.py SOURCE_DIR LAYER...

LAYER lists the folders lowest first. A source file of a folder may include headers of its own folder and
of folders before it; an include of a later folder is reported as
"<file>:<line>: <folder> includes <header> (<other folder> is above it)" and makes the check fail (exit 1).
Only quoted includes whose first path component is a layer are checked; folders that are not layers
(tests, bench, cartridge) may include anything.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp')


def sources_of(root, folder):
    top = os.path.join(root, folder)
    for directory, _, names in os.walk(top):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(directory, name)


def upward_includes(root, layers):
    rank = {folder: k for k, folder in enumerate(layers)}
    for folder in layers:
        for path in sources_of(root, folder):
            with open(path, encoding='utf-8', errors='replace') as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(1)
                    other = header.split('/', 1)[0] if '/' in header else None
                    if other in rank and rank[other] > rank[folder]:
                        relative = os.path.relpath(path, root)
                        yield f'{relative}:{number}: {folder} includes {header} ({other} is above it)'


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, layers = argv[1], argv[2:]
    if not os.path.isdir(root):
        print(f'check_layers: {root} is not a directory', file=sys.stderr)
        return 2
    errors = list(upward_includes(root, layers))
    for error in errors:
        print(error)
    if errors:
        print(f'layer check: {len(errors)} include(s) point up the layers')
        return 1
    print('layer check: every include points down the layers')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
