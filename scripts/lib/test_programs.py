#!/usr/bin/env python3
"""Reads `ctest --show-only=json-v1` on standard input and prints each test
executable under tests/ once, sorted: the programs, not the test cases.

usage: ctest --show-only=json-v1 | test_programs.py
"""
import json
import sys

tests = json.load(sys.stdin)["tests"]
for exe in sorted({t["command"][0] for t in tests if t.get("command")}):
    if "/tests/" in exe:
        print(exe)
