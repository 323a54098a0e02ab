"""Hostile cases: what a careless user and a hostile environment do to the tarnwick executable
(against controller-sim), one row each. Every row must end with nothing lost, nothing damaged
and nothing left behind, and say why it failed.

  hostile_test.py --exe PATH --sim PATH [--wine] [unittest arguments, e.g. BackupTargets]
"""
import argparse
import sys
import unittest

import e2e_test
import harness
from e2e_test import BOLD, CATALOG, LABEL, MEMBERS, PLAIN, PROFILE, Case  # noqa: F401


def cfg():
    return e2e_test.CFG


# Each group below is one class holding a table of rows (a list of tuples, one per hostile
# case), run in one test method per behaviour with self.subTest(row) for each row.


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--wine", action="store_true")
    args, rest = parser.parse_known_args()
    e2e_test.CFG = harness.Config(args.exe, args.sim, args.wine)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
