// A library whose application object writes each step it sees into the
// process environment, where the loading test reads it back.
#include "WinApp.h"

#include <string>

namespace {

void Record(const wchar_t* event)
{
    wchar_t events[512] = L"";
    GetEnvironmentVariableW(L"ZLK_APP_EVENTS", events, 512);
    std::wstring text = events;
    text += event;
    text += L",";
    SetEnvironmentVariableW(L"ZLK_APP_EVENTS", text.c_str());
}

class ProbeApp : public CWinApp {
public:
    ProbeApp() { Record(L"construct"); }
    ~ProbeApp() override { Record(L"destroy"); }

    BOOL InitInstance() override
    {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&Record), &self);
        Record(self && self == m_hInstance ? L"init" : L"init-without-instance");
        return PROBE_ACCEPTS_LOAD;
    }

    int ExitInstance() override
    {
        Record(L"exit");
        return 0;
    }
};

ProbeApp app;

} // namespace
