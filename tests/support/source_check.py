"""The command line of the source-tree checks: check_*.py SOURCE_ROOT prints each fault, then a count of them (exit 1)
or the line that says the tree is clean (exit 0); without exactly one argument it prints the script's usage (exit 2).
"""

import sys


def run(usage, check, count_line, clean_line):
    if len(sys.argv) != 2:
        print(usage, file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print(count_line.format(len(faults)))
        return 1
    print(clean_line)
    return 0
