#!/usr/bin/env python3
"""Checks the plug-in's dynamic symbols: it defines exactly the exports of the
version script, names no device library or host daemon as needed, and leaves
the host's functions undefined for the host process to supply."""

import re
import subprocess
import sys

# Host functions the plug-in must take from the process that loads it.
HOST_FUNCTIONS = {"wsd_services_register_init", "wssecurity_uh_allowed_access", "soap_fault_generic"}
# Libraries of the device platform; the host process provides them.
FORBIDDEN_NEEDED = ("libparamfile", "libstd2parser", "libdevroot", "wsd")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def exports_of(version_script):
    text = open(version_script, encoding="utf-8").read()
    global_part = re.search(r"global:(.*?)local:", text, re.S).group(1)
    return {name.strip() for name in global_part.split(";") if name.strip()}


def dynamic_symbols(plugin, *options):
    symbols = set()
    for line in run("nm", "-D", *options, plugin).splitlines():
        fields = line.split()
        if fields:
            # "name@VERSION" for versioned references
            symbols.add(fields[-1].split("@")[0])
    return symbols


def main(plugin, version_script):
    failures = []

    expected = exports_of(version_script)
    defined = dynamic_symbols(plugin, "--defined-only")
    if defined != expected:
        failures.append(f"defined dynamic symbols differ from {version_script}: "
                        f"missing {sorted(expected - defined)}, unexpected {sorted(defined - expected)}")

    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", plugin))
    for library in needed:
        if library.startswith(FORBIDDEN_NEEDED):
            failures.append(f"names {library} as needed")

    undefined = dynamic_symbols(plugin, "--undefined-only")
    missing = HOST_FUNCTIONS - undefined
    if missing:
        failures.append(f"host functions not left undefined: {sorted(missing)}")

    for failure in failures:
        print(f"{plugin}: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: check_dynamic_symbols.py PLUGIN EXPORTS_MAP")
    sys.exit(main(sys.argv[1], sys.argv[2]))
