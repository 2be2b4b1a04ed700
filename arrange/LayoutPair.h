// The host side's state of the two docked windows and what it does with them:
// docking, placing one beside the other, maximising them together, and the
// dispatch of the clients' reports. Everything runs on the host thread.
#pragma once

#include "PairWindows.h"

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
    void MoveFrameTo(int index, const RECT& frame, MoveMode mode = MoveMode::Wait);
    void MapRectToClient(int index, const RECT& in, RECT* out);
    void MoveBeside(int ref, int other, MoveMode mode = MoveMode::Wait);
    void FollowResize(int ref, int edge, int other, MoveMode mode = MoveMode::Wait);
    bool IsOverlapped(int ref, int other) const;
    void FixZOrder(int ref, int other);

    // Every field back to zero; a new docking begins from here.
    void Reset() noexcept;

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
    // Changes with every Reset, so that a stop nested in a send shows.
    unsigned session = 0;

    LayoutPair();
    // Any send to a docked window may dispatch a report that ends the docking
    // (or a new one), so an operation checks after each send that the pair
    // it began on is still the docked pair.
    bool Current(unsigned began) const noexcept;
    void SetMaximizeModes(bool on);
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
