"""Symbol and version names: c++filt for reading them, the std::string ABI
they show, the class or namespace a mangled name belongs to, the order of
versions."""
import os
import re
import subprocess

CXXFILT = os.environ.get("CXXFILT", "c++filt")
NEW_STRING = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"
OLD_STRING = "std::basic_string<char, std::char_traits<char>, std::allocator<char> >"
ABI_WORDS = {"new": "the C++11 std::string (std::__cxx11::basic_string: GCC 5 and later)",
             "old": "the old copy-on-write std::string (mangled Ss, as in RKSs: GCC before 5, "
                    "or -D_GLIBCXX_USE_CXX11_ABI=0)",
             "both": "both std::string ABIs"}


def demangle(names):
    """{mangled: readable} for NAMES, one c++filt run; names as they are without it."""
    names = sorted(set(names))
    if not names:
        return {}
    try:
        run = subprocess.run([CXXFILT], input="\n".join(names) + "\n", capture_output=True, text=True)
        lines = run.stdout.splitlines()
        if run.returncode == 0 and len(lines) == len(names):
            return dict(zip(names, lines))
    except OSError:
        pass
    return {n: n for n in names}


def short(name):
    """A demangled name with each std::string written short."""
    return name.replace(NEW_STRING, "std::__cxx11::string").replace(OLD_STRING, "std::string")


def same_signature(name):
    """A demangled name with either std::string written the same way."""
    return short(name).replace("std::__cxx11::", "std::").replace("[abi:cxx11]", "")


def string_abi(demangled):
    """Which std::string the names show: 'new', 'old', 'both' or None."""
    new = any("std::__cxx11::" in d or "[abi:cxx11]" in d for d in demangled)
    old = any(OLD_STRING in d or "std::string" in d for d in demangled)
    return {(True, False): "new", (False, True): "old", (True, True): "both"}.get((new, old))


def scope(mangled):
    """The outermost namespace or class of a mangled C++ name ('Json' for
    _ZNK4Json5Value8asStringEv, 'std' for _ZNSs...), the function's own name
    for a free function, None for a C name."""
    if not mangled.startswith("_Z"):
        return None
    rest = mangled[2:]
    if rest[:2] in ("TV", "TI", "TS", "TT"):  # vtable, typeinfo, its name, VTT: of the type that follows
        rest = rest[2:]
    if rest.startswith("N"):
        rest = rest[1:].lstrip("rVKRO")
    if rest.startswith("St") or rest[:2] in ("Sa", "Sb", "Ss", "Si", "So", "Sd"):
        return "std"
    match = re.match(r"\d+", rest)
    if not match:
        return None
    length = int(match.group())
    return rest[match.end():match.end() + length]


def version_key(version):
    """Orders versions by node, then part by part as numbers: GLIBCXX_3.4.9
    before GLIBCXX_3.4.20."""
    number = version.rsplit("_", 1)[1] if "_" in version else ""
    return node_of(version), [(0, int(p), "") if p.isdigit() else (1, 0, p) for p in number.split(".")]


def node_of(version):
    return version.rsplit("_", 1)[0] if "_" in version else version
