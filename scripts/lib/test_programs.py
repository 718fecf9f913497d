#!/usr/bin/env python3
"""Reads `ctest --show-only=json-v1` on standard input and prints each
GoogleTest executable under tests/ once, sorted: the programs, not the test
cases (the corpus replays, which take files, are not among them).

usage: ctest --show-only=json-v1 | test_programs.py
"""
import json
import sys

tests = json.load(sys.stdin)["tests"]
gtest = [t["command"] for t in tests
         if any(arg.startswith("--gtest_filter=") for arg in t.get("command", [])[1:])]
for exe in sorted({command[0] for command in gtest}):
    if "/tests/" in exe:
        print(exe)
