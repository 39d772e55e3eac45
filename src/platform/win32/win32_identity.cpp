/*
 * Reports who and where the program runs for the MachineIdentity port. token_user opens the token
 * chosen by the caller, and read_token_user copies that token's user SID into plain parts: the
 * revision, the six authority bytes and the sub-authorities. Failures are not thrown; they come
 * back as a Win32 error code in TokenUser. computer_name returns the narrowed computer name, or an
 * empty string on failure. is_os64 is fixed at compile time for 64-bit builds and asked of the
 * system at run time for 32-bit ones.
 */
#include "platform/win32/win32_identity.hpp"

#include <windows.h>

#include <vector>

#include "platform/win32/handles.hpp"
#include "platform/win32/wide.hpp"

namespace qz::win32 {

namespace {

// The user of an open token: a size query, then a zero-filled block of
// exactly that size.
TokenUser read_token_user(HANDLE token) {
    TokenUser out;
    DWORD size = 0;
    // The sizing call has no buffer, so it is expected to fail with ERROR_INSUFFICIENT_BUFFER and
    // fill in size. Any other failure is returned as it stands.
    if (!GetTokenInformation(token, ::TokenUser, nullptr, 0, &size) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        out.error = GetLastError();
        return out;
    }
    std::vector<unsigned char> block(size, 0);
    // If the sizing call left size at 0, the block is empty and cannot hold a TOKEN_USER, so the
    // case is reported as ERROR_INVALID_DATA.
    if (size == 0 || !GetTokenInformation(token, ::TokenUser, block.data(), size, &size)) {
        out.error = size == 0 ? ERROR_INVALID_DATA : GetLastError();
        return out;
    }
    // The SID points into block, so each part below is copied out before block goes out of scope.
    PSID sid = reinterpret_cast<TOKEN_USER*>(block.data())->User.Sid;
    if (!IsValidSid(sid)) {
        out.error = ERROR_INVALID_SID;
        return out;
    }
    SidParts parts;
    parts.revision = static_cast<std::uint8_t>(reinterpret_cast<SID*>(sid)->Revision);
    const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(sid);
    for (int i = 0; i < 6; ++i) parts.authority[static_cast<std::size_t>(i)] = authority->Value[i];
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    // Example: S-1-5-21-x-y-z-1001 gives revision 1, authority bytes 0,0,0,0,0,5 and five
    // sub-authorities, 21, x, y, z and 1001, in that order.
    for (UCHAR i = 0; i < count; ++i) parts.sub_authorities.push_back(*GetSidSubAuthority(sid, i));
    out.sid = std::move(parts);
    return out;
}

}  // namespace

TokenUser Win32Identity::token_user(TokenSource source) {
    KernelHandle token;
    // OpenThreadToken fails when the thread is not impersonating. That error is returned as it is;
    // there is no fallback to the process token.
    const BOOL opened = source == TokenSource::Thread
                            ? OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.out())
                            : OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.out());
    if (!opened) {
        TokenUser out;
        out.error = GetLastError();
        return out;
    }
    return read_token_user(token.get());
}

std::string Win32Identity::computer_name() {
    // On success, size receives the length without the terminator, so the wstring holds exactly
    // the name.
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buf, &size)) return {};
    return narrow(std::wstring(buf, size));
}

bool Win32Identity::is_os64() {
#if defined(_WIN64)
    // A 64-bit program runs only on a 64-bit Windows.
    return true;
#else
    // The WOW64 calls are found by name, so the program still loads where kernel32 lacks them;
    // without them the answer is false.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) kernel = LoadLibraryW(L"kernel32.dll");
    if (!kernel) return false;
    using IsWow64 = BOOL(WINAPI*)(HANDLE, PBOOL);
    using NativeInfo = void(WINAPI*)(LPSYSTEM_INFO);
    auto is_wow64 = reinterpret_cast<IsWow64>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    auto native = reinterpret_cast<NativeInfo>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetNativeSystemInfo")));
    if (!is_wow64) return false;
    BOOL wow = FALSE;
    // A process outside WOW64, or a failed query, counts as running on a 32-bit system.
    if (!is_wow64(GetCurrentProcess(), &wow) || !wow || !native) return false;
    SYSTEM_INFO info{};
    native(&info);
    // GetNativeSystemInfo reports the real processor, not the x86 one that WOW64 presents.
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
#endif
}

}  // namespace qz::win32
