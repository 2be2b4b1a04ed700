// The host side's state of the two docked windows and what it does with them:
// docking, placing one beside the other, maximising them together, and the
// dispatch of the clients' reports. Everything runs on the host thread.
#pragma once

#include "ArrangeMessages.h"
#include "PairWindows.h"

#include <windows.h>

#include <map>
#include <vector>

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

    // Every field back to zero; a new docking begins from here.
    void Reset() noexcept;
    // The frame the host last asked of a window of another thread during the
    // current call, which that window may not have taken yet; else its frame.
    RECT FrameOf(HWND w) const;

    // The host thread's upkeep between messages: probes the docked windows
    // that did not answer, sends the EndMove of changes seen done, and makes
    // up for a window that answers again.
    void Upkeep();
    void OnClientDpiAware(HWND window);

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

    // One call into the pair from outside: its waits share one budget, and
    // the frames it asked for count until it returns.
    class Entry {
    public:
        explicit Entry(LayoutPair& pair) noexcept;
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        LayoutPair& pair;
        WaitBudget budget;
    };
    int entries = 0;
    std::map<HWND, RECT> askedFrames;

    // A show change of another thread's window whose EndMove waits until the
    // change is seen done, so that it cannot overtake the change.
    struct PendingEnd {
        HWND window;
        UINT showCmd;
        DWORD answeredAt;
    };
    std::vector<PendingEnd> pendingEnds;
    // The index of the window to re-place the pair around once the other
    // answers again; 0 when nothing is owed.
    int makeUpRef = 0;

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
    void ChangeShow(int index, UINT showCmd);
    void MoveWindowTo(int index, const RECT& rect, const RECT& frame);
    void SettlePendingEnds();
    void MakeUp(int ref);
};

inline int PartnerOf(int index) noexcept
{
    return index == 1 ? 2 : index == 2 ? 1 : 0;
}
