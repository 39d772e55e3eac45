// Start-up timer: how long a program takes from its process start to its first
// window of a given class shown (visible, and its thread answering messages).
//
//   qzstarttime RUNS LABEL CLASS EXE [LABEL CLASS EXE]...
//
// Each round starts every program once, in turn, measures it and ends it
// (TerminateProcess on our own child). Prints every program's median and
// fastest time and, for the second program on, the ratio of its median to the
// first program's. Exit code 1 when a program never shows its window (30 s)
// or ends before it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Program {
    std::wstring label, window_class, exe;
    std::vector<double> ms;
};

struct Search {
    DWORD pid;
    const std::wstring* window_class;
    HWND found;
};

BOOL CALLBACK find_window(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != s->pid || !IsWindowVisible(hwnd)) return TRUE;
    wchar_t name[256];
    if (GetClassNameW(hwnd, name, 256) && *s->window_class == name) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

double now_ms() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Milliseconds from CreateProcess to the window; negative on failure.
double measure(const Program& p) {
    std::wstring folder = p.exe.substr(0, p.exe.find_last_of(L"\\/") + 1);
    std::wstring command = L"\"" + p.exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const double start = now_ms();
    if (!CreateProcessW(p.exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        std::fwprintf(stderr, L"%ls: cannot start (%lu)\n", p.exe.c_str(), GetLastError());
        return -1;
    }
    double elapsed = -1;
    Search s{pi.dwProcessId, &p.window_class, nullptr};
    while (now_ms() - start < 30000) {
        EnumWindows(find_window, reinterpret_cast<LPARAM>(&s));
        if (s.found) {
            DWORD_PTR answer = 0;
            SendMessageTimeoutW(s.found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
            elapsed = now_ms() - start;
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) {
            std::fwprintf(stderr, L"%ls ended before its window showed\n", p.label.c_str());
            break;
        }
        Sleep(1);
    }
    if (elapsed < 0 && !s.found) std::fwprintf(stderr, L"%ls: no window of class %ls\n", p.label.c_str(),
                                               p.window_class.c_str());
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return elapsed;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5 || (argc - 2) % 3 != 0) {
        std::fwprintf(stderr, L"usage: qzstarttime RUNS LABEL CLASS EXE [LABEL CLASS EXE]...\n");
        return 2;
    }
    const int runs = std::max(1, _wtoi(argv[1]));
    std::vector<Program> programs;
    for (int i = 2; i + 2 < argc; i += 3) programs.push_back({argv[i], argv[i + 1], argv[i + 2], {}});
    // One unmeasured round first: the files come into the cache for all alike.
    for (auto& p : programs)
        if (measure(p) < 0) return 1;
    for (int r = 0; r < runs; ++r)
        for (auto& p : programs) {
            const double ms = measure(p);
            if (ms < 0) return 1;
            p.ms.push_back(ms);
        }
    const double base = median(programs.front().ms);
    for (const auto& p : programs) {
        const double m = median(p.ms);
        std::wprintf(L"%-28ls median %7.1f ms  fastest %7.1f ms  (%d runs)", p.label.c_str(), m,
                     *std::min_element(p.ms.begin(), p.ms.end()), runs);
        if (&p != &programs.front()) std::wprintf(L"  ratio %.2f", m / base);
        std::wprintf(L"\n");
    }
    return 0;
}
