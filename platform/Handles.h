// One move-only owner per handle kind; the empty value is part of the type.
#pragma once

#include <windows.h>

template <typename Traits>
class UniqueResource {
public:
    using pointer = typename Traits::pointer;

    UniqueResource() noexcept = default;
    explicit UniqueResource(pointer value) noexcept : value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    pointer get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::Empty(); }

    // Only where ownership really leaves, e.g. a handle handed to another process.
    [[nodiscard]] pointer release() noexcept
    {
        pointer value = value_;
        value_ = Traits::Empty();
        return value;
    }

    // Keeps GetLastError, so a failure can be closed over and still reported.
    void reset(pointer value = Traits::Empty()) noexcept
    {
        if (value_ == value)
            return;
        const DWORD error = GetLastError();
        if (value_ != Traits::Empty())
            Traits::Close(value_);
        value_ = value;
        SetLastError(error);
    }

    // For out-parameters: frees the current value first.
    pointer* put() noexcept
    {
        reset();
        return &value_;
    }

private:
    pointer value_ = Traits::Empty();
};

struct HandleTraits {
    using pointer = HANDLE;
    static pointer Empty() noexcept { return nullptr; }
    static void Close(pointer h) noexcept { CloseHandle(h); }
};

struct FileTraits {
    using pointer = HANDLE;
    static pointer Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(pointer h) noexcept { CloseHandle(h); }
};

struct ViewTraits {
    using pointer = void*;
    static pointer Empty() noexcept { return nullptr; }
    static void Close(pointer p) noexcept { UnmapViewOfFile(p); }
};

// Destroy only on the thread that created the window.
struct WindowTraits {
    using pointer = HWND;
    static pointer Empty() noexcept { return nullptr; }
    static void Close(pointer h) noexcept { DestroyWindow(h); }
};

struct HookTraits {
    using pointer = HHOOK;
    static pointer Empty() noexcept { return nullptr; }
    static void Close(pointer h) noexcept { UnhookWindowsHookEx(h); }
};

using UniqueHandle = UniqueResource<HandleTraits>;
using UniqueEvent = UniqueResource<HandleTraits>;
using UniqueFile = UniqueResource<FileTraits>;
using UniqueView = UniqueResource<ViewTraits>;
using UniqueWindow = UniqueResource<WindowTraits>;
using UniqueHook = UniqueResource<HookTraits>;
