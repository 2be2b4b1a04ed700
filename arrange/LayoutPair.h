// The host side's state of the two docked windows and what it does with them:
// docking, placing one beside the other, maximising them together, and the
// dispatch of the clients' reports. Everything runs on the host thread.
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
    void SetDocked(bool on, int orientation = 0);
    void SetMaximizedTogether(int ref, bool on);
    void Arrange(int ref, bool maximized);
    void RecentreAndLeaveMaximized(int ref);
    void DispatchFunctionMessage(const MSG& msg);

    bool BothRestored() const;
    bool IsMinimized(int index) const;
    bool IsRestoredUnsnapped(int index) const;
    void Restore(int index);
    void MoveFrameTo(int index, const RECT& frame);
    void MapRectToClient(int index, const RECT& in, RECT* out);
    void MoveBeside(int ref, int other);
    void FollowResize(int ref, int edge, int other);
    bool IsOverlapped(int ref, int other) const;
    void FixZOrder(int ref, int other);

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
    HWND WindowOf(int index) const noexcept;
    bool WindowsValid() const;
    bool Valid(int index) const;
    RECT UnionOfFrames() const;
    void Dock(int o);
    void Undock();
    void OnRestored(int sender, int partner);
    void OnMinimized(int sender, int partner);
};

inline int PartnerOf(int index) noexcept
{
    return index == 1 ? 2 : index == 2 ? 1 : 0;
}
