"""The man page lists exactly the options each command's help lists.

The help of every command is made from the tool's option table, so this
holds the man page to the table: each "OPTIONS OF ..." section names the
commands its options apply to ("OPTIONS OF QUALITY AND INSPECT", "OPTIONS OF
EVERY COMMAND"), and for every command the options of its sections must be
the options of its --help, long and short forms alike. Every command of the
tool's --help must also have a synopsis line.

usage: man_page_test.py TOOL MAN_PAGE   (any Python 3)
"""
import re
import subprocess
import sys

tool, page = sys.argv[1], sys.argv[2]
text = open(page).read().replace("\\-", "-")


def help_of(*args):
    return subprocess.run([tool, *args, "--help"], capture_output=True, text=True, check=True).stdout


def help_options(command):
    # The option column of the blocks under "options:" (and the other
    # headings): "  -j, --jobs N" or "      --csv", each line's own option and
    # no other it mentions.
    block = help_of(command)
    found = set()
    for m in re.finditer(r"^  (?:-([a-zA-Z]), |    )--([a-z][a-z-]*)", block, re.M):
        if m.group(1):
            found.add("-" + m.group(1))
        found.add("--" + m.group(2))
    return found


top = help_of()
# The command list runs from "commands:" to the next blank line.
listing = top.split("commands:", 1)[-1].strip("\n").split("\n\n", 1)[0]
commands = re.findall(r"^  ([a-z]+) ", listing, re.M)
problems = []
if not commands:
    problems.append("no commands found in the tool's --help")

in_page = {command: set() for command in commands}
for section in re.split(r"^\.SH ", text, flags=re.M)[1:]:
    heading, _, body = section.partition("\n")
    m = re.match(r"OPTIONS OF (.*)$", heading.strip('"'))
    if not m:
        continue
    named = m.group(1).lower()
    applies = commands if named == "every command" else re.split(r", | and ", named)
    for command in applies:
        if command not in in_page:
            problems.append(f"section '{heading}' names '{command}', which is no command")
            continue
        # The line after each .TP names the options the paragraph describes.
        for item in re.findall(r"^\.TP\n(.*)$", body, re.M):
            for long_name in re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", item):
                in_page[command].add(long_name)
            for short in re.findall(r"(?<![\w-])(-[a-zA-Z])(?![\w-])", item):
                in_page[command].add(short)

for command in commands:
    if not re.search(rf"^\.B[IR]? vamor {command}\b|^\.BI {command} ", text, re.M):
        problems.append(f"no synopsis of {command}")
    wanted = help_options(command)
    if not wanted:
        problems.append(f"no options in 'vamor {command} --help'")
    for option in sorted(wanted - in_page[command]):
        problems.append(f"{command}: {option} is in the help but not in the man page")
    for option in sorted(in_page[command] - wanted):
        problems.append(f"{command}: {option} is in the man page but not in the help")
if problems:
    sys.exit(f"{page}:\n  " + "\n  ".join(problems))
print(f"the man page lists the options of the {len(commands)} commands exactly as their help")
