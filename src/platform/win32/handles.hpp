#pragma once
// Owners of Win32 handles: each closes its handle when it goes out of scope.
//
//   KernelHandle process(OpenProcess(...));          // CloseHandle; null is empty
//   FileHandle snap(CreateToolhelp32Snapshot(...));  // CloseHandle; INVALID_HANDLE_VALUE is empty
//   FindFileHandle find(FindFirstFileExW(...));      // FindClose; INVALID_HANDLE_VALUE is empty
//   GdiObject<HFONT> font(CreateFontW(...));         // DeleteObject
//   RegKey key; RegOpenKeyExW(..., key.out());       // RegCloseKey
//   ScHandle scm(OpenSCManagerW(...));               // CloseServiceHandle
//   Library dll(LoadLibraryW(L"x.dll"));             // FreeLibrary
//   RasConnectionGuard dial(handle);                 // RasHangUpW unless released
//   RasEntryGuard entry(phonebook, name);            // RasDeleteEntryW unless released
//
// Move-only; get() reads the handle, release() gives it up without closing,
// reset() closes it and takes another, out() closes it and hands out the
// address for an API that writes a new handle.
#include <windows.h>
#include <ras.h>
#include <winsvc.h>

#include <string>
#include <utility>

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
        if (valid()) Traits::close(h_);
        h_ = h;
    }
    Handle* out() {
        reset();
        return &h_;
    }

private:
    Handle h_ = Traits::empty();
};

struct KernelTraits {
    using Handle = HANDLE;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { CloseHandle(h); }
};
// Handles whose "none" is INVALID_HANDLE_VALUE (CreateFile, CreateToolhelp32Snapshot).
struct FileTraits {
    using Handle = HANDLE;
    static Handle empty() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { CloseHandle(h); }
};
// A directory search (FindFirstFileExW).
struct FindFileTraits {
    using Handle = HANDLE;
    static Handle empty() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { FindClose(h); }
};
template <typename H>
struct GdiTraits {
    using Handle = H;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { DeleteObject(h); }
};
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
struct LibraryTraits {
    using Handle = HMODULE;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { FreeLibrary(h); }
};
struct RasConnTraits {
    using Handle = HRASCONN;
    static Handle empty() { return nullptr; }
    static void close(Handle h) { RasHangUpW(h); }
};

using KernelHandle = UniqueHandle<KernelTraits>;
using FileHandle = UniqueHandle<FileTraits>;
using FindFileHandle = UniqueHandle<FindFileTraits>;
template <typename H = HGDIOBJ>
using GdiObject = UniqueHandle<GdiTraits<H>>;
using RegKey = UniqueHandle<RegKeyTraits>;
using ScHandle = UniqueHandle<ServiceTraits>;
using Library = UniqueHandle<LibraryTraits>;
// A RAS connection (or a dial under way) that is hung up on scope exit unless released.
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
