/*
 * Implements the Registry, TextMapper, Md5, Files, Shell and Process ports on Win32, and
 * make_interim_adapters hands one of each to its caller as unique_ptrs. Paths, names and texts
 * arrive as UTF-8, go to the system as UTF-16 through widen and come back through narrow. Each
 * method opens and closes its own handles within the call, so no state is kept between calls;
 * failure shows as false, nullopt, an empty vector or an unchanged or zeroed result.
 */
#include "app/interim_adapters.hpp"

#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>

#include "platform/win32/wide.hpp"

namespace qz::app {

namespace {

using win32::narrow;
using win32::widen;

// Any hive other than CurrentUser, not only LocalMachine, opens HKEY_LOCAL_MACHINE.
HKEY root(Hive hive) { return hive == Hive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

class RegistryAdapter final : public Registry {
public:
    bool key_exists(Hive hive, std::string_view path) override {
        HKEY k;
        if (RegOpenKeyExW(root(hive), widen(path).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }
    bool create_key(Hive hive, std::string_view path) override {
        HKEY k;
        if (RegCreateKeyExW(root(hive), widen(path).c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &k,
                            nullptr) != ERROR_SUCCESS)
            return false;
        RegCloseKey(k);
        return true;
    }
    std::optional<RegValue> read(Hive hive, std::string_view path, std::string_view name) override {
        HKEY k;
        if (RegOpenKeyExW(root(hive), widen(path).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::nullopt;
        std::wstring wname = widen(name);
        DWORD type = 0, size = 0;
        std::optional<RegValue> out;
        // The first query, with no buffer, yields the type and the size in bytes. The buffer gets
        // one wchar_t more than that size holds, so data without a terminator still fits: 11 bytes
        // give 5 + 1 = 6 characters.
        if (RegQueryValueExW(k, wname.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
            std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
            DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
            if (RegQueryValueExW(k, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) ==
                ERROR_SUCCESS) {
                RegValue v;
                if (type == REG_SZ || type == REG_EXPAND_SZ) {
                    // got is the byte count actually written, and the trailing NULs a stored
                    // string usually has are stripped, so "abc" stored as 8 bytes becomes 4
                    // characters and then "abc". REG_EXPAND_SZ text comes back unexpanded.
                    buf.resize(got / sizeof(wchar_t));
                    while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
                    v.type = RegType::String;
                    v.text = narrow(buf);
                } else if (type == REG_DWORD && got == sizeof(DWORD)) {
                    // A DWORD is taken only when exactly four bytes came back; any other type or
                    // size becomes RegType::Other with no data.
                    v.type = RegType::Dword;
                    v.dword = *reinterpret_cast<const DWORD*>(buf.data());
                } else {
                    v.type = RegType::Other;
                }
                out = v;
            }
        }
        RegCloseKey(k);
        return out;
    }
    bool write_string(Hive hive, std::string_view path, std::string_view name, std::string_view value) override {
        std::wstring v = widen(value);
        // The size counts the terminating NUL: "abc" is 4 characters, 8 bytes.
        return set(hive, path, name, REG_SZ, v.c_str(), static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    }
    bool write_dword(Hive hive, std::string_view path, std::string_view name, std::uint32_t value) override {
        DWORD d = value;
        return set(hive, path, name, REG_DWORD, &d, sizeof d);
    }
    bool delete_value(Hive hive, std::string_view path, std::string_view name) override {
        HKEY k;
        if (RegOpenKeyExW(root(hive), widen(path).c_str(), 0, KEY_WRITE, &k) != ERROR_SUCCESS) return false;
        bool ok = RegDeleteValueW(k, widen(name).c_str()) == ERROR_SUCCESS;
        RegCloseKey(k);
        return ok;
    }
    std::vector<std::string> subkeys(Hive hive, std::string_view path) override {
        std::vector<std::string> out;
        HKEY k;
        if (RegOpenKeyExW(root(hive), widen(path).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            // len is reset on each pass because RegEnumKeyExW overwrites it with the length of the
            // name it returned. Enumeration ends at the first non-success, which after the last
            // key is ERROR_NO_MORE_ITEMS.
            DWORD len = 256;
            if (RegEnumKeyExW(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            out.push_back(narrow(std::wstring_view(name, len)));
        }
        RegCloseKey(k);
        return out;
    }

private:
    // Only an existing key is opened, so writing under a missing key returns false and create_key
    // has to come first.
    bool set(Hive hive, std::string_view path, std::string_view name, DWORD type, const void* data, DWORD size) {
        HKEY k;
        if (RegOpenKeyExW(root(hive), widen(path).c_str(), 0, KEY_WRITE, &k) != ERROR_SUCCESS) return false;
        bool ok = RegSetValueExW(k, widen(name).c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
        RegCloseKey(k);
        return ok;
    }
};

class TextMapperAdapter final : public TextMapper {
public:
    std::string to_traditional(std::string_view utf8) const override {
        std::wstring in = widen(utf8);
        if (in.empty()) return {};
        std::wstring out(in.size(), L'\0');
        // The output is given exactly the input's length. Any other result, including 0 on
        // failure, returns the input unchanged, and empty input returns before the call.
        int n = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_TRADITIONAL_CHINESE, in.c_str(), static_cast<int>(in.size()),
                             out.data(), static_cast<int>(out.size()));
        if (n != static_cast<int>(in.size())) return std::string(utf8);   // same length or unchanged
        return narrow(out);
    }
};

class Md5Adapter final : public Md5 {
public:
    std::array<std::uint8_t, 16> digest(std::string_view bytes) const override {
        std::array<std::uint8_t, 16> out{};
        BCRYPT_ALG_HANDLE alg = nullptr;
        // When the provider or the hash cannot be created, the digest stays the zero-initialised
        // array.
        if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_MD5_ALGORITHM, nullptr, 0) != 0) return out;
        BCRYPT_HASH_HANDLE h = nullptr;
        if (BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0) == 0) {
            // BCryptHashData takes a non-const pointer, but the input is only read.
            BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), static_cast<ULONG>(bytes.size()), 0);
            BCryptFinishHash(h, out.data(), static_cast<ULONG>(out.size()), 0);
            BCryptDestroyHash(h);
        }
        BCryptCloseAlgorithmProvider(alg, 0);
        return out;
    }
};

class FilesAdapter final : public Files {
public:
    bool delete_file(std::string_view path) override { return DeleteFileW(widen(path).c_str()) != FALSE; }
    bool exists(std::string_view path) override {
        return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    std::optional<std::string> read(std::string_view path) override {
        HANDLE f = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return std::nullopt;
        std::string out;
        char buf[65536];
        // Reads in 64 KiB chunks until ReadFile returns no bytes at end of file or fails; the
        // bytes gathered so far are returned either way.
        DWORD got = 0;
        while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
        CloseHandle(f);
        return out;
    }
    bool write_atomic(std::string_view path, std::string_view bytes) override {
        std::wstring target = widen(path);
        // The bytes go to path + ".tmp" and replace the target only after a complete write and
        // flush, so the target holds either its old content or all of the new. On any failure the
        // temporary file is deleted and the target stays as it was.
        std::wstring tmp = target + L".tmp";
        HANDLE f = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return false;
        DWORD put = 0;
        // A short write, where put is below the size, counts as failure.
        bool ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
        ok = FlushFileBuffers(f) && ok;
        // The handle is closed before the move, because the temporary file was opened without
        // sharing.
        CloseHandle(f);
        if (ok) ok = MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!ok) DeleteFileW(tmp.c_str());
        return ok;
    }
};

class ShellAdapter final : public Shell {
public:
    void open_url(std::string_view url) override {
        // The "open" verb hands the address to whatever the shell associates with it; no result is
        // reported back.
        ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
};

class ProcessAdapter final : public Process {
public:
    void exit(int code) override { ExitProcess(static_cast<UINT>(code)); }
};

}  // namespace

InterimAdapters make_interim_adapters() {
    InterimAdapters a;
    a.registry = std::make_unique<RegistryAdapter>();
    a.textmap = std::make_unique<TextMapperAdapter>();
    a.md5 = std::make_unique<Md5Adapter>();
    a.files = std::make_unique<FilesAdapter>();
    a.shell = std::make_unique<ShellAdapter>();
    a.process = std::make_unique<ProcessAdapter>();
    return a;
}

}  // namespace qz::app
