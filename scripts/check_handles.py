#!/usr/bin/env python3
"""The handle check: nothing under src/ closes, frees or destroys a Windows
handle by hand. Every such call lives in the owners of
src/platform/win32/handles.hpp (and handles.cpp, which holds the closers whose
system headers do not mix); any other file uses an owner.

  check_handles.py [ROOT]   check; exit 1 and name each offending line

Calls that are what the client does rather than a release are not closes and
stay explicit where the client decides them: hanging up a connection
(RasHangUpW) and deleting a phonebook entry (RasDeleteEntryW). Windows are
owned by their window objects (ui/win32/window_base) or their parent, and are
not in this table.
"""
import os
import re
import sys

# the call -> the owner to use instead
CLOSERS = {
    # kernel objects
    "CloseHandle": "KernelHandle / FileHandle",
    "FindClose": "FindFileHandle",
    "FreeLibrary": "Library",
    "ClosePrivateNamespace": "PrivateNamespace",
    "DeleteBoundaryDescriptor": "BoundaryDescriptor",
    "UnmapViewOfFile": "an owner in handles.hpp",
    # registry, services
    "RegCloseKey": "RegKey",
    "CloseServiceHandle": "ScHandle",
    # network
    "WinHttpCloseHandle": "WinHttpHandle",
    "InternetCloseHandle": "an owner in handles.hpp",
    "FindCloseUrlCache": "UrlCacheFind",
    "IcmpCloseHandle": "IcmpHandle",
    "freeaddrinfo": "AddrInfoList",
    "FreeAddrInfoW": "an owner in handles.hpp",
    "FreeAddrInfoExW": "an owner in handles.hpp",
    "WSACleanup": "WinsockSession",
    "closesocket": "an owner in handles.hpp",
    "FreeMibTable": "MibTable",
    "CancelMibChangeNotify2": "MibNotification",
    # cryptography
    "BCryptCloseAlgorithmProvider": "BcryptAlgorithm",
    "BCryptDestroyHash": "BcryptHash",
    "BCryptDestroyKey": "an owner in handles.hpp",
    "CryptReleaseContext": "an owner in handles.hpp",
    "CryptDestroyHash": "an owner in handles.hpp",
    "CryptDestroyKey": "an owner in handles.hpp",
    # memory
    "LocalFree": "LocalMemory",
    "GlobalFree": "GlobalMemory",
    "GlobalUnlock": "LockedGlobal",
    "HeapFree": "an owner in handles.hpp",
    "VirtualFree": "an owner in handles.hpp",
    "CoTaskMemFree": "CoTaskMemory",
    "SysFreeString": "BString",
    # window system
    "DeleteObject": "Font / Brush / Pen / Bitmap / Region (GdiObject)",
    "DeleteDC": "MemoryDc",
    "ReleaseDC": "WindowDc",
    "EndPaint": "PaintDc",
    "DestroyMenu": "Menu",
    "DestroyIcon": "an owner in handles.hpp",
    "DestroyCursor": "an owner in handles.hpp",
    "DestroyAcceleratorTable": "an owner in handles.hpp",
    "ImageList_Destroy": "an owner in handles.hpp",
    "DeleteEnhMetaFile": "an owner in handles.hpp",
    "CloseClipboard": "ClipboardSession",
}

# Where the closers may be called: the header and its closers.
OWNERS = {"platform/win32/handles.hpp", "platform/win32/handles.cpp"}
# The Linux adapters free their own POSIX resources (freeaddrinfo is POSIX too).
POSIX_FOLDER = "platform/posix/"
POSIX_CALLS = {"freeaddrinfo", "closesocket"}

CALL = re.compile(r"(?<![\w.>])(?:::)?\s*\b(" + "|".join(sorted(CLOSERS, key=len, reverse=True)) + r")\s*\(")


def code_only(text):
    """The text with comments and string and character literals blanked
    (newlines kept, so line numbers hold)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j + 1, n) - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def check(root):
    src = os.path.join(root, "src")
    problems = []
    for dirpath, dirs, files in os.walk(src):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith((".hpp", ".cpp", ".h", ".c", ".ipp", ".inl")):
                continue
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            if rel in OWNERS:
                continue
            with open(path, encoding="utf-8", errors="replace") as fh:
                code = code_only(fh.read())
            for lineno, line in enumerate(code.split("\n"), 1):
                for m in CALL.finditer(line):
                    name = m.group(1)
                    if rel.startswith(POSIX_FOLDER) and name in POSIX_CALLS:
                        continue
                    problems.append(f"src/{rel}:{lineno}: raw {name}(): use {CLOSERS[name]} "
                                    f"from platform/win32/handles.hpp")
    return problems


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"handle check: {len(problems)} raw close call(s) outside platform/win32/handles.hpp")
        return 1
    print("handle check: every handle is closed by an owner of platform/win32/handles.hpp")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
