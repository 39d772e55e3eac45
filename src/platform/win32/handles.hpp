#pragma once
// Owners of everything the client opens from Windows: each gives back what it
// holds when it goes out of scope. No other file under src/ calls a close,
// free or destroy function of its own (scripts/check_handles.py checks it).
//
//   Kernel objects
//     KernelHandle process(OpenProcess(...));          // CloseHandle; null is empty
//     FileHandle snap(CreateToolhelp32Snapshot(...));  // CloseHandle; INVALID_HANDLE_VALUE is empty
//     FindFileHandle find(FindFirstFileExW(...));      // FindClose; INVALID_HANDLE_VALUE is empty
//     Library dll(LoadLibraryW(L"x.dll"));             // FreeLibrary
//     PrivateNamespace ns(...);                        // ClosePrivateNamespace
//     BoundaryDescriptor boundary(...);                // DeleteBoundaryDescriptor
//   Registry, services
//     RegKey key; RegOpenKeyExW(..., key.out());       // RegCloseKey
//     ScHandle scm(OpenSCManagerW(...));               // CloseServiceHandle
//   Network
//     WinHttpHandle session(WinHttpOpen(...));         // WinHttpCloseHandle
//     UrlCacheFind find(FindFirstUrlCacheEntryW(...)); // FindCloseUrlCache
//     IcmpHandle icmp(IcmpCreateFile());               // IcmpCloseHandle; INVALID_HANDLE_VALUE is empty
//     AddrInfoList list; getaddrinfo(..., list.out()); // freeaddrinfo
//     MibTable table; GetIpForwardTable2(..., reinterpret_cast<PMIB_IPFORWARD_TABLE2*>(table.out()));  // FreeMibTable
//     MibNotification watch; NotifyRouteChange2(..., watch.out());   // CancelMibChangeNotify2
//     WinsockSession winsock(MAKEWORD(2, 2));          // WSAStartup now, WSACleanup at the end
//   Cryptography
//     BcryptAlgorithm alg; BCryptOpenAlgorithmProvider(alg.out(), ...);   // BCryptCloseAlgorithmProvider
//     BcryptHash hash; BCryptCreateHash(alg.get(), hash.out(), ...);      // BCryptDestroyHash
//   Memory
//     LocalMemory<BYTE> blob(out.pbData);              // LocalFree
//     GlobalMemory mem(GlobalAlloc(...));              // GlobalFree unless released (given to the clipboard)
//     LockedGlobal locked(mem.get());                  // GlobalLock now, GlobalUnlock at the end
//     CoTaskMemory<wchar_t> path; SHGetKnownFolderPath(..., path.out());   // CoTaskMemFree
//     BString text(SysAllocStringLen(...));            // SysFreeString
//   Window system
//     Font font(CreateFontIndirectW(...));             // DeleteObject (Brush, Pen, Bitmap, Region alike)
//     Menu menu(CreatePopupMenu());                    // DestroyMenu unless released (given to a window)
//     WindowDc dc(window);                             // GetDC now, ReleaseDC at the end
//     PaintDc dc(window);                              // BeginPaint now, EndPaint at the end
//     MemoryDc dc(CreateCompatibleDC(...));            // DeleteDC
//     SelectedObject keep(dc, font);                   // SelectObject now, the one before it back at the end
//     ClipboardSession clipboard(owner);               // OpenClipboard now, CloseClipboard at the end
//   Dial-up
//     RasConnectionGuard dial(handle);                 // RasHangUpW unless released
//     RasEntryGuard entry(phonebook, name);            // RasDeleteEntryW unless released
//
// A RAS connection that is up is not closed by an owner: hanging it up is
// what the client does, at the time it decides (RasDialer::hang_up); only a
// dial that failed half-way is guarded.
//
// UniqueHandle owners are move-only; get() reads the handle, release() gives
// it up without closing, reset() closes it and takes another, out() closes it
// and hands out the address for an API that writes a new handle, in_out()
// for one that may replace the handle it was given; close() on a
// kernel handle closes it now and says whether that worked.
//
// The closers of WinHTTP, the URL cache, ICMP, IP Helper and Winsock live in handles.cpp:
// their system headers do not mix (winhttp.h with wininet.h, winsock2.h after
// windows.h), so this header names none of them.
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <oleauto.h>
#include <ras.h>
#include <winsvc.h>

#include <concepts>
#include <string>
#include <utility>

struct addrinfo;

namespace qz::win32 {

template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;
    UniqueHandle() = default;
    explicit UniqueHandle(Handle h) : h_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Handle get() const { return h_; }
    bool valid() const { return h_ != Traits::empty(); }
    explicit operator bool() const { return valid(); }
    Handle release() { return std::exchange(h_, Traits::empty()); }
    void reset(Handle h = Traits::empty()) {
        if (valid()) static_cast<void>(Traits::close(h_));
        h_ = h;
    }
    // Closes it now, for a kind whose close can fail (a file's last writes):
    // false when the system says it failed. An empty owner closes fine.
    bool close()
        requires std::same_as<decltype(Traits::close(Traits::empty())), bool>
    {
        return !valid() || Traits::close(release());
    }
    Handle* out() {
        reset();
        return &h_;
    }
    // The address of the handle it holds, for an API that may replace it in
    // place (AddSIDToBoundaryDescriptor).
    Handle* in_out() { return &h_; }

private:
    Handle h_ = Traits::empty();
};

// The closers whose system headers this one cannot include (handles.cpp).
namespace closers {
void winhttp(void* handle);
void url_cache_find(HANDLE find);
void icmp(HANDLE icmp);
void addrinfo_list(::addrinfo* list);
void mib_table(void* table);
void mib_notification(HANDLE notification);
bool winsock_start(WORD version);
void winsock_end();
void private_namespace(HANDLE ns);
void boundary_descriptor(HANDLE boundary);
}  // namespace closers

// --- kernel objects ----------------------------------------------------------

struct KernelTraits {
    using Handle = HANDLE;
    static Handle empty() { return nullptr; }
    static bool close(Handle h) { return CloseHandle(h) != 0; }
};
// Handles whose "none" is INVALID_HANDLE_VALUE (CreateFile, CreateToolhelp32Snapshot).
struct FileTraits {
    using Handle = HANDLE;
    static Handle empty() { return INVALID_HANDLE_VALUE; }
    static bool close(Handle h) { return CloseHandle(h) != 0; }
};
// A directory search (FindFirstFileExW).
struct FindFileTraits {
    using Handle = HANDLE;
    static Handle empty() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { FindClose(h); }
};
struct LibraryTraits {
    using Handle = HMODULE;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { FreeLibrary(h); }
};
// The private-namespace calls are looked up where they are made (a system
// without them takes another way); so are their closers.
struct PrivateNamespaceTraits {
    using Handle = HANDLE;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { closers::private_namespace(h); }
};
struct BoundaryDescriptorTraits {
    using Handle = HANDLE;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { closers::boundary_descriptor(h); }
};

using KernelHandle = UniqueHandle<KernelTraits>;
using FileHandle = UniqueHandle<FileTraits>;
using FindFileHandle = UniqueHandle<FindFileTraits>;
using Library = UniqueHandle<LibraryTraits>;
using PrivateNamespace = UniqueHandle<PrivateNamespaceTraits>;
using BoundaryDescriptor = UniqueHandle<BoundaryDescriptorTraits>;

// --- registry, services ------------------------------------------------------

struct RegKeyTraits {
    using Handle = HKEY;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { RegCloseKey(h); }
};
struct ServiceTraits {
    using Handle = SC_HANDLE;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { CloseServiceHandle(h); }
};

using RegKey = UniqueHandle<RegKeyTraits>;
using ScHandle = UniqueHandle<ServiceTraits>;

// --- network -----------------------------------------------------------------

// A WinHTTP session, connection or request (HINTERNET).
struct WinHttpTraits {
    using Handle = void*;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { closers::winhttp(h); }
};
// A walk over the URL cache (FindFirstUrlCacheEntryW).
struct UrlCacheFindTraits {
    using Handle = HANDLE;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { closers::url_cache_find(h); }
};
struct IcmpTraits {
    using Handle = HANDLE;
    static Handle empty() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { closers::icmp(h); }
};
struct AddrInfoTraits {
    using Handle = ::addrinfo*;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { closers::addrinfo_list(h); }
};

// A table IP Helper allocated (GetIpForwardTable2 and the other *2 tables).
struct MibTableTraits {
    using Handle = void*;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { closers::mib_table(h); }
};
// A change notification of IP Helper (NotifyRouteChange2): cancelling it
// waits for a callback under way, so it must not end inside its own callback.
struct MibNotificationTraits {
    using Handle = HANDLE;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { closers::mib_notification(h); }
};

using WinHttpHandle = UniqueHandle<WinHttpTraits>;
using UrlCacheFind = UniqueHandle<UrlCacheFindTraits>;
using IcmpHandle = UniqueHandle<IcmpTraits>;
using AddrInfoList = UniqueHandle<AddrInfoTraits>;
using MibTable = UniqueHandle<MibTableTraits>;
using MibNotification = UniqueHandle<MibNotificationTraits>;

// Winsock for the life of the object, when it started.
class WinsockSession {
public:
    explicit WinsockSession(WORD version) : started_(closers::winsock_start(version)) {}
    ~WinsockSession() {
        if (started_) closers::winsock_end();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool started() const { return started_; }

private:
    bool started_;
};

// --- cryptography ------------------------------------------------------------

struct BcryptAlgorithmTraits {
    using Handle = BCRYPT_ALG_HANDLE;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { BCryptCloseAlgorithmProvider(h, 0); }
};
struct BcryptHashTraits {
    using Handle = BCRYPT_HASH_HANDLE;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { BCryptDestroyHash(h); }
};

using BcryptAlgorithm = UniqueHandle<BcryptAlgorithmTraits>;
using BcryptHash = UniqueHandle<BcryptHashTraits>;

// --- memory ------------------------------------------------------------------

// Memory the system allocated with LocalAlloc for the caller (DPAPI's output,
// security descriptors).
template <typename T = void>
struct LocalMemoryTraits {
    using Handle = T*;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { LocalFree(const_cast<void*>(static_cast<const void*>(h))); }
};
struct GlobalMemoryTraits {
    using Handle = HGLOBAL;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { GlobalFree(h); }
};
template <typename T = void>
struct CoTaskMemoryTraits {
    using Handle = T*;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { CoTaskMemFree(const_cast<void*>(static_cast<const void*>(h))); }
};
struct BStringTraits {
    using Handle = BSTR;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { SysFreeString(h); }
};

template <typename T = void>
using LocalMemory = UniqueHandle<LocalMemoryTraits<T>>;
using GlobalMemory = UniqueHandle<GlobalMemoryTraits>;
template <typename T = void>
using CoTaskMemory = UniqueHandle<CoTaskMemoryTraits<T>>;
using BString = UniqueHandle<BStringTraits>;

// A movable global block locked for the life of the object.
class LockedGlobal {
public:
    explicit LockedGlobal(HGLOBAL memory) : memory_(memory), p_(memory ? GlobalLock(memory) : nullptr) {}
    ~LockedGlobal() {
        if (p_) GlobalUnlock(memory_);
    }
    LockedGlobal(const LockedGlobal&) = delete;
    LockedGlobal& operator=(const LockedGlobal&) = delete;
    void* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    HGLOBAL memory_;
    void* p_;
};

// --- window system -----------------------------------------------------------

template <typename H>
struct GdiTraits {
    using Handle = H;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { DeleteObject(h); }
};
struct MenuTraits {
    using Handle = HMENU;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { DestroyMenu(h); }
};
struct MemoryDcTraits {
    using Handle = HDC;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { DeleteDC(h); }
};

template <typename H = HGDIOBJ>
using GdiObject = UniqueHandle<GdiTraits<H>>;
using Font = GdiObject<HFONT>;
using Brush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;
using Bitmap = GdiObject<HBITMAP>;
using Region = GdiObject<HRGN>;
// A menu not (or no longer) attached to a window: a window destroys its own
// menu bar, and a popup appended to a menu goes with that menu, so those are
// released to their new owner.
using Menu = UniqueHandle<MenuTraits>;
using MemoryDc = UniqueHandle<MemoryDcTraits>;

// A window's device context, from GetDC, released to the same window.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~WindowDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// The painting of one WM_PAINT: EndPaint always follows BeginPaint, even when
// it gave no device context.
class PaintDc {
public:
    explicit PaintDc(HWND window) : window_(window), dc_(BeginPaint(window, &ps_)) {}
    ~PaintDc() { EndPaint(window_, &ps_); }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
    HDC get() const { return dc_; }
    const PAINTSTRUCT& paint() const { return ps_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND window_;
    PAINTSTRUCT ps_{};
    HDC dc_;
};

// An object selected into a device context for the life of the owner, the one
// it replaced selected again at the end. A null object selects nothing; so
// does a null context. select() puts in another, keeping the first one to
// restore. Declare it after the owner of the object it selects, so it goes
// first.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc) { select(object); }
    ~SelectedObject() {
        if (old_) SelectObject(dc_, old_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    void select(HGDIOBJ object) {
        if (!dc_ || !object) return;
        HGDIOBJ before = SelectObject(dc_, object);
        if (!old_) old_ = before;
    }

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

// The clipboard, open for the life of the object when it could be opened.
class ClipboardSession {
public:
    explicit ClipboardSession(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
    ~ClipboardSession() {
        if (open_) CloseClipboard();
    }
    ClipboardSession(const ClipboardSession&) = delete;
    ClipboardSession& operator=(const ClipboardSession&) = delete;
    bool open() const { return open_; }

private:
    bool open_;
};

// --- dial-up -----------------------------------------------------------------

struct RasConnTraits {
    using Handle = HRASCONN;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { RasHangUpW(h); }
};
// A dial under way that is hung up on scope exit unless released (to the
// client, which hangs up a connection when it decides to).
using RasConnectionGuard = UniqueHandle<RasConnTraits>;

// A phonebook entry deleted on scope exit unless released: written for one
// attempt, it does not outlive a failure half-way through.
class RasEntryGuard {
public:
    RasEntryGuard() = default;
    RasEntryGuard(std::wstring phonebook, std::wstring name)
        : phonebook_(std::move(phonebook)), name_(std::move(name)), armed_(true) {}
    RasEntryGuard(RasEntryGuard&& other) noexcept
        : phonebook_(std::move(other.phonebook_)), name_(std::move(other.name_)), armed_(std::exchange(other.armed_, false)) {}
    RasEntryGuard& operator=(RasEntryGuard&& other) noexcept {
        if (this != &other) {
            reset();
            phonebook_ = std::move(other.phonebook_);
            name_ = std::move(other.name_);
            armed_ = std::exchange(other.armed_, false);
        }
        return *this;
    }
    RasEntryGuard(const RasEntryGuard&) = delete;
    RasEntryGuard& operator=(const RasEntryGuard&) = delete;
    ~RasEntryGuard() { reset(); }

    bool armed() const { return armed_; }
    void release() { armed_ = false; }
    // Deletes the entry now (when still armed); returns the RAS code, 0 when disarmed.
    DWORD reset() {
        if (!armed_) return 0;
        armed_ = false;
        return RasDeleteEntryW(phonebook_.empty() ? nullptr : phonebook_.c_str(), name_.c_str());
    }

private:
    std::wstring phonebook_;
    std::wstring name_;
    bool armed_ = false;
};

}  // namespace qz::win32
