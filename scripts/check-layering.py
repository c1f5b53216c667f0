#!/usr/bin/env python3
"""Checks that every include between folders of src/ goes down the order
README's Layout gives (top to bottom), a folder's ui/ just above the folder.
Prints each include that runs up and exits 1 when there is one."""
import pathlib
import re
import sys

ORDER = ["app", "controls", "playback", "speech", "files", "document", "settings", "text"]


def rank(folder):
    parts = folder.split("/")
    if parts[0] not in ORDER:
        return None
    # Lower is higher up; a ui/ folder sits just above its own folder.
    return ORDER.index(parts[0]) * 2 + (0 if parts[1:] == ["ui"] else 1)


def main(root):
    upward = []
    include = re.compile(r'^\s*#\s*include\s+"([a-z]+(?:/ui)?)/[^"/]+"', re.M)
    for path in sorted(pathlib.Path(root).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = str(path.parent.relative_to(root))
        own = rank(folder)
        if own is None:
            continue
        for target in include.findall(path.read_text(errors="replace")):
            other = rank(target)
            if other is not None and other < own:
                upward.append(f"{path}: includes {target}/ from {folder}/")
    for line in upward:
        print(line)
    return 1 if upward else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "src"))
