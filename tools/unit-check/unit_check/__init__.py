"""Tells, before a plug-in is copied to a unit, whether the unit can load it.

elf reads one ELF file, unit reads a root file system as the unit's loader
sees it, names reads symbol names, checks compares, report prints, output
holds standard output to its failures.
"""
