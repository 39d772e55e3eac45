#!/usr/bin/env python3
"""The handle check (scripts/check_handles.py) on small planted trees: a raw
close call is refused and named by file and line; the owners' own files, the
Linux adapters' POSIX calls, comments, strings and calls of members that share
a name pass.

  handle_check_test.py SOURCE_DIR
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."), "scripts"))
import check_handles  # noqa: E402

# (file under src/, its text, the problems expected: (line, call) pairs)
CASES = [
    ("ui/win32/view.cpp", "void f(HFONT font) {\n    DeleteObject(font);\n}\n", [(2, "DeleteObject")]),
    ("ui/win32/view.cpp", "void f(HWND w, HDC dc) { ::ReleaseDC(w, dc); }\n", [(1, "ReleaseDC")]),
    ("platform/win32/a.cpp", "int x;\nvoid f(HANDLE h) {\n  if (h)\n    CloseHandle (h);\n}\n", [(4, "CloseHandle")]),
    ("platform/win32/a.cpp", "void f(ADDRINFOA* l) { freeaddrinfo(l); }\n", [(1, "freeaddrinfo")]),
    ("app/main.cpp", "void f(HKEY k) { RegCloseKey(k); LocalFree(nullptr); }\n", [(1, "RegCloseKey"), (1, "LocalFree")]),
    ("core/a.cpp", "/* DeleteObject(x);\n   CloseHandle(y); */\nint z; // DestroyMenu(m);\n", []),
    ("core/a.cpp", 'const char* s = "CloseHandle(h)";\nauto p = GetProcAddress(k, "ClosePrivateNamespace");\n', []),
    ("core/a.cpp", "void f(Owner& o, Owner* p) { o.CloseHandle(1); p->DeleteObject(2); }\n", []),
    ("platform/posix/resolver.cpp", "void f(addrinfo* l) { freeaddrinfo(l); }\n", []),
    ("platform/posix/resolver.cpp", "void f(HANDLE h) { CloseHandle(h); }\n", [(1, "CloseHandle")]),
    ("platform/win32/handles.hpp", "inline void f(HANDLE h) { CloseHandle(h); DeleteObject(nullptr); }\n", []),
    ("platform/win32/handles.cpp", "void f(void* h) { WinHttpCloseHandle(h); }\n", []),
    ("dial/a.cpp", "std::uint32_t f(HRASCONN c) { return RasHangUpW(c); }\n", []),
]


def run_case(rel, text):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "src", rel)
        os.makedirs(os.path.dirname(path))
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(text)
        return check_handles.check(root)


def main():
    failures = 0
    for rel, text, expected in CASES:
        got = run_case(rel, text)
        want = [f"src/{rel}:{line}: raw {name}()" for line, name in expected]
        ok = len(got) == len(want) and all(g.startswith(w) for g, w in zip(got, want))
        if not ok:
            failures += 1
            print(f"FAIL {rel}: {text!r}\n  expected {want}\n  got      {got}")
    print(f"handle check test: {len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
