#pragma once

#include <windows.h>

#include <bcrypt.h>
#include <objbase.h>
#include <ole2.h>
#include <winhttp.h>
#include <utility>

// One move-only owner per kind of Windows handle. Copying is deleted; moving leaves the
// source empty; the destructor closes what is held.
namespace tw::win {

template <typename Traits>
class UniqueHandle {
  public:
    using value_type = typename Traits::value_type;

    UniqueHandle() = default;
    explicit UniqueHandle(value_type h) : h_(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    value_type get() const { return h_; }
    explicit operator bool() const { return h_ != Traits::empty(); }
    value_type release() { return std::exchange(h_, Traits::empty()); }
    void reset(value_type h = Traits::empty()) {
        if (h_ != Traits::empty()) Traits::close(h_);
        h_ = h;
    }
    // For out-parameters: closes what is held and hands out the slot.
    value_type* put() {
        reset();
        return &h_;
    }

  private:
    value_type h_ = Traits::empty();
};

// Files and pipes, where INVALID_HANDLE_VALUE means none.
struct FileHandleTraits {
    using value_type = HANDLE;
    static HANDLE empty() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { ::CloseHandle(h); }
};
// Processes, threads, events, mutexes, jobs, where null means none.
struct KernelHandleTraits {
    using value_type = HANDLE;
    static HANDLE empty() { return nullptr; }
    static void close(HANDLE h) { ::CloseHandle(h); }
};
struct RegKeyTraits {
    using value_type = HKEY;
    static HKEY empty() { return nullptr; }
    static void close(HKEY h) { ::RegCloseKey(h); }
};
struct GdiObjectTraits {
    using value_type = HGDIOBJ;
    static HGDIOBJ empty() { return nullptr; }
    static void close(HGDIOBJ h) { ::DeleteObject(h); }
};
struct FindHandleTraits {
    using value_type = HANDLE;
    static HANDLE empty() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { ::FindClose(h); }
};

struct AcceleratorTableTraits {
    using value_type = HACCEL;
    static HACCEL empty() { return nullptr; }
    static void close(HACCEL h) { ::DestroyAcceleratorTable(h); }
};
struct IconTraits {
    using value_type = HICON;
    static HICON empty() { return nullptr; }
    static void close(HICON h) { ::DestroyIcon(h); }
};
struct MenuTraits {
    using value_type = HMENU;
    static HMENU empty() { return nullptr; }
    static void close(HMENU h) { ::DestroyMenu(h); }
};
// CNG hash objects whose memory CNG allocated itself.
struct BCryptHashTraits {
    using value_type = BCRYPT_HASH_HANDLE;
    static BCRYPT_HASH_HANDLE empty() { return nullptr; }
    static void close(BCRYPT_HASH_HANDLE h) { ::BCryptDestroyHash(h); }
};

// WinHTTP sessions, connections and requests. Closing a request still under way does
// not wait for it, nor (under Wine) end it.
struct WinHttpHandleTraits {
    using value_type = HINTERNET;
    static HINTERNET empty() { return nullptr; }
    static void close(HINTERNET h) { ::WinHttpCloseHandle(h); }
};

using FileHandle = UniqueHandle<FileHandleTraits>;
using KernelHandle = UniqueHandle<KernelHandleTraits>;
using RegKey = UniqueHandle<RegKeyTraits>;
using GdiObject = UniqueHandle<GdiObjectTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using BCryptHash = UniqueHandle<BCryptHashTraits>;
using AcceleratorTable = UniqueHandle<AcceleratorTableTraits>;
using WinHttpHandle = UniqueHandle<WinHttpHandleTraits>;
using Icon = UniqueHandle<IconTraits>;
using Menu = UniqueHandle<MenuTraits>;

// A COM interface pointer that releases exactly once. Never throws.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

  private:
    T* p_ = nullptr;
};

// Initialises COM for the calling thread as a single-threaded apartment for as long as
// it lives. Declare it before any ComPtr so it is destroyed after them.
class ComApartment {
  public:
    ComApartment() : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    HRESULT result() const { return hr_; }

  private:
    HRESULT hr_;
};

// OLE on top of a COM apartment, which drag and drop needs. Declare it after the
// ComApartment so it is uninitialised first.
class OleSession {
  public:
    OleSession() : hr_(::OleInitialize(nullptr)) {}
    ~OleSession() {
        if (SUCCEEDED(hr_)) ::OleUninitialize();
    }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
    HRESULT result() const { return hr_; }

  private:
    HRESULT hr_;
};

}  // namespace tw::win
