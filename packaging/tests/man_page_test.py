"""The man page names every command and long option the tool's help lists.

usage: man_page_test.py TOOL MAN_PAGE
"""
import re
import subprocess
import sys

tool, page = sys.argv[1], sys.argv[2]
text = open(page).read().replace("\\-", "-")


def help_of(*args):
    return subprocess.run([tool, *args, "--help"], capture_output=True, text=True, check=True).stdout


top = help_of()
# The command list runs from "commands:" to the next blank line.
listing = top.split("commands:", 1)[-1].strip("\n").split("\n\n", 1)[0]
commands = re.findall(r"^  ([a-z]+) ", listing, re.M)
missing = []
for command in commands:
    if not re.search(rf"^\.B[IR]? vamor {command}\b|^\.BI {command} ", text, re.M):
        missing.append(f"command {command}")
    for option in sorted(set(re.findall(r"(--[a-z][a-z-]*)", help_of(command)))):
        if not re.search(rf"(?<![a-z-]){option}(?![a-z-])", text):
            missing.append(f"{command} {option}")
if not commands:
    missing.append("no commands found in the tool's --help")
if missing:
    sys.exit(f"{page} lacks: " + ", ".join(missing))
print(f"the man page covers {len(commands)} commands and their options")
