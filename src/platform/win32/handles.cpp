// The closers handles.hpp cannot name itself: winhttp.h and wininet.h do not
// mix, and winsock2.h must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
#include <winhttp.h>
// clang-format on

#include "platform/win32/handles.hpp"

// wininet.h's one closer, declared here (its header and winhttp.h do not mix).
extern "C" __declspec(dllimport) BOOL WINAPI FindCloseUrlCache(HANDLE hEnumHandle);

namespace qz::win32::closers {

namespace {

template <typename F>
F kernel32_call(const char* name) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

}  // namespace

void winhttp(void* handle) { WinHttpCloseHandle(handle); }

void url_cache_find(HANDLE find) { FindCloseUrlCache(find); }

void icmp(HANDLE icmp) { IcmpCloseHandle(icmp); }

void addrinfo_list(::addrinfo* list) { freeaddrinfo(list); }

void mib_table(void* table) { FreeMibTable(table); }

void mib_notification(HANDLE notification) { CancelMibChangeNotify2(notification); }

bool winsock_start(WORD version) {
    WSADATA data;
    return WSAStartup(version, &data) == 0;
}

void winsock_end() { WSACleanup(); }

// Only a namespace or boundary made through the looked-up calls reaches here,
// so the closer is there too.
void private_namespace(HANDLE ns) {
    using Close = BOOLEAN(WINAPI*)(HANDLE, ULONG);
    static const Close close = kernel32_call<Close>("ClosePrivateNamespace");
    if (close) close(ns, 0);
}

void boundary_descriptor(HANDLE boundary) {
    using Delete = void(WINAPI*)(HANDLE);
    static const Delete destroy = kernel32_call<Delete>("DeleteBoundaryDescriptor");
    if (destroy) destroy(boundary);
}

}  // namespace qz::win32::closers
