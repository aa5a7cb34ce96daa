#!/usr/bin/env python3
"""A daemon never reaches into another daemon's folder, and a library under
platform/ into none: what two of them need is a library of its own.

A daemon is a folder platform/NAME with a main.cpp. Each file under platform/
is checked for
- quoted #includes whose header exists only in folders it must not use (the
  build finds headers through include directories, so a bare name counts as
  much as a path), and
- CMake lines naming such a folder (platform/NAME) or linking a target built
  there.
Prints one line a reach and exits 1 when there is any; 0 otherwise.

Usage: daemon_folders.py SOURCE_ROOT
"""
import os
import re
import sys

SOURCES = ('.c', '.cpp', '.h')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
LINK = re.compile(r'target_link_libraries\s*\(([^)]*)\)', re.DOTALL)
TARGET = re.compile(r'add_(?:library|executable)\s*\(\s*([A-Za-z0-9_.+-]+)')


def walk(folder):
    for directory, subdirectories, files in os.walk(folder):
        subdirectories.sort()
        for name in sorted(files):
            yield os.path.join(directory, name)


def without_comments(cmake):
    return re.sub(r'#[^\n]*', '', cmake)


def read(path):
    with open(path, encoding='utf-8', errors='replace') as text:
        return text.read()


def reaches(root):
    platform = os.path.join(root, 'platform')
    folders = sorted(name for name in os.listdir(platform) if os.path.isdir(os.path.join(platform, name)))
    daemons = {name for name in folders if os.path.isfile(os.path.join(platform, name, 'main.cpp'))}

    # Where each header could come from: the platform folder (or src/, the
    # plug-in's tree, which any part may use) its file lies in.
    owners = {}
    targets = {}
    for area in ['src'] + ['platform/' + name for name in folders]:
        owner = area.split('/')[-1] if area.startswith('platform/') else None
        for path in walk(os.path.join(root, area)):
            relative = os.path.relpath(path, root)
            if path.endswith('.h'):
                owners.setdefault(relative, owner)
            elif os.path.basename(path) == 'CMakeLists.txt' and owner in daemons:
                for target in TARGET.findall(without_comments(read(path))):
                    targets[target] = owner

    def forbidden(folder):
        if folder in daemons:
            return daemons - {folder}
        return daemons

    found = []
    for folder in folders:
        barred = forbidden(folder)
        for path in walk(os.path.join(platform, folder)):
            relative = os.path.relpath(path, root)
            text = read(path)
            if path.endswith(SOURCES):
                for included in INCLUDE.findall(text):
                    sources = {owner for header, owner in owners.items()
                               if header == included or header.endswith('/' + included)}
                    if sources and sources <= barred:
                        found.append('%s includes "%s" from platform/%s/' %
                                     (relative, included, '/, platform/'.join(sorted(sources))))
            elif os.path.basename(path) == 'CMakeLists.txt':
                cmake = without_comments(text)
                for other in sorted(barred):
                    if re.search(r'platform/%s(?![A-Za-z0-9_])' % re.escape(other), cmake):
                        found.append('%s names platform/%s/' % (relative, other))
                for arguments in LINK.findall(cmake):
                    for word in arguments.split():
                        if targets.get(word) in barred:
                            found.append('%s links %s, built in platform/%s/' % (relative, word, targets[word]))
    return found


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    found = reaches(argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
