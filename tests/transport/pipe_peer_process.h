// A peer program started beside the test executable, and names no other test uses.
#pragma once

#include "Handles.h"

#include <windows.h>

#include <string>

inline std::wstring PipeTestExeDir()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

// Unique per process and call, so parallel tests never meet on one name.
inline std::wstring PipeTestUniqueName(const std::wstring& stem)
{
    static LONG counter = 0;
    return stem + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(InterlockedIncrement(&counter));
}

class PipePeerProcess {
public:
    PipePeerProcess(const std::wstring& exe, const std::wstring& arguments)
    {
        std::wstring commandLine = L"\"" + PipeTestExeDir() + exe + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &info)) {
            process_.reset(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
    PipePeerProcess(const PipePeerProcess&) = delete;
    PipePeerProcess& operator=(const PipePeerProcess&) = delete;
    ~PipePeerProcess()
    {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
            Kill();
        }
    }

    bool Started() const { return static_cast<bool>(process_); }
    HANDLE Get() const { return process_.get(); }

    // The exit code, or STILL_ACTIVE when the peer did not end in time.
    DWORD Wait(DWORD timeoutMs = 20000)
    {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process_.get(), timeoutMs) == WAIT_OBJECT_0) {
            GetExitCodeProcess(process_.get(), &code);
        }
        return code;
    }

    void Kill()
    {
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 5000);
    }

private:
    UniqueHandle process_;
};
