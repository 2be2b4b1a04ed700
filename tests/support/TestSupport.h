// What the cross-process tests share: ids no other test uses, message pumping,
// and peer processes.
#pragma once

#include "Handles.h"

#include <windows.h>

#include <functional>
#include <string>

// Unique per process and call: discovery broadcasts reach every test's windows.
inline std::wstring UniqueAppId(const std::wstring& stem)
{
    static LONG counter = 0;
    return stem + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(InterlockedIncrement(&counter));
}

// Dispatches this thread's messages until done() holds or timeoutMs passed.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 15000)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) {
            return true;
        }
        if (GetTickCount() - start > timeoutMs) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

inline void PumpFor(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

inline std::wstring TestExeDir()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full(path);
    return full.substr(0, full.find_last_of(L"\\/") + 1);
}

// A program from the test's own folder; killed on destruction if still running.
class PeerProcess {
public:
    // quiet sends the peer's console output to NUL.
    PeerProcess(const std::wstring& exeName, const std::wstring& arguments, bool quiet = false)
    {
        std::wstring commandLine = L"\"" + TestExeDir() + exeName + L"\" " + arguments;
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        UniqueFile nul;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (quiet) {
            nul.reset(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                  nullptr));
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = nul.get();
            startup.hStdError = nul.get();
        }
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, quiet ? TRUE : FALSE, 0, nullptr,
                           nullptr, &startup, &info)) {
            process_.reset(info.hProcess);
            CloseHandle(info.hThread);
            id_ = info.dwProcessId;
        }
    }
    ~PeerProcess()
    {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            Kill();
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return static_cast<bool>(process_); }
    DWORD Id() const { return id_; }
    HANDLE Get() const { return process_.get(); }

    void Kill()
    {
        TerminateProcess(process_.get(), 1);
        WaitForSingleObject(process_.get(), 5000);
    }

    // The exit code, or STILL_ACTIVE when the peer did not end in time; pumps
    // meanwhile so that the peer's sends to this process are answered.
    DWORD Wait(DWORD timeoutMs = 20000)
    {
        PumpUntil([this] { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; },
                  timeoutMs);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

private:
    UniqueHandle process_;
    DWORD id_ = 0;
};
