// The host side's owner of the hooks and of the link to the clients.
#pragma once

#include "WindowsHook.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

class LayoutServer {
public:
    class MonitorToRectMap {
    public:
        struct Position {
            int x;
            int y;
        };
        struct Size {
            int width;
            int height;
        };

        virtual ~MonitorToRectMap() = default;
        bool Lookup(uint32_t key, RECT* out) const;
        void Erase(uint32_t key);
        void Clear() noexcept;

        std::map<uint32_t, Position> positions;
        std::map<uint32_t, Size> sizes;
    };

    static LayoutServer& Instance();
    ~LayoutServer();
    LayoutServer(const LayoutServer&) = delete;
    LayoutServer& operator=(const LayoutServer&) = delete;

    bool Start(HWND server, HWND window1, HWND window2);
    bool End();
    bool Connect(HWND client);
    void MoveClient(HWND client, const RECT& rect);
    void SetMaximizeMode(HWND client, bool on);
    bool IsRunning() const noexcept;

    HWND serverWindow = nullptr;
    MonitorToRectMap monitorRects;
    std::wstring lastError;
    LocalHook LocalHookServer;
    RemoteThreadHook RemoteThreadHookClient1;
    RemoteThreadHook RemoteThreadHookClient2;

private:
    LayoutServer() = default;
    void StopUpkeep() noexcept;
    // The host thread's timer that probes unanswered windows and makes up
    // what was skipped for them; killed before the hooks end and at unload,
    // so that nothing of the library is left to be called back.
    UINT_PTR upkeepTimer = 0;
    bool StartClientHook(RemoteThreadHook& hook, HWND window, const wchar_t* name);
    bool EndClientHook(RemoteThreadHook& hook, const wchar_t* name);
};

LRESULT CALLBACK ServerCallWndRetProc(int code, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT CALLBACK ServerGetMessageProc(int code, WPARAM wParam, LPARAM lParam) noexcept;
