// The host side's state of the two docked windows.
#pragma once

#include <windows.h>

class LayoutPair {
public:
    static LayoutPair& Instance();
    ~LayoutPair();
    LayoutPair(const LayoutPair&) = delete;
    LayoutPair& operator=(const LayoutPair&) = delete;

    // Ends the docking and the server's hooks; false when nothing ran.
    bool Stop();
    void DispatchFunctionMessage(const MSG& msg);

    HWND window1 = nullptr;
    HWND window2 = nullptr;
    bool dpiAware1 = false;
    bool dpiAware2 = false;
    int orientation = 0;
    bool docked = false;
    bool maximizedTogether = false;
    RECT savedRect{};
    int draggedWindow = 0;

private:
    LayoutPair();
    void Reset() noexcept;
    int IndexOf(HWND window) const noexcept;
};
