#include "WinApp.h"

#include "Firewall.h"

namespace {

// Set while the module's application object exists. Static initialisers run
// before the entry point sees the attach, so the object is there by then.
CWinApp* currentApp = nullptr;

// True once InitInstance succeeded, so a refused load exits only once: the
// loader follows a refused attach with a detach of its own.
bool appInitialised = false;

BOOL AttachApp(HINSTANCE instance) noexcept
{
    CWinApp* app = currentApp;
    if (!app)
        return TRUE;
    app->m_hInstance = instance;
    return Firewall(FALSE, [app] {
        if (app->InitInstance()) {
            appInitialised = true;
            return TRUE;
        }
        app->ExitInstance();
        return FALSE;
    });
}

void DetachApp() noexcept
{
    if (!currentApp || !appInitialised)
        return;
    appInitialised = false;
    Firewall([] { currentApp->ExitInstance(); });
}

} // namespace

CWinApp::CWinApp() noexcept
{
    currentApp = this;
}

CWinApp::~CWinApp()
{
    if (currentApp == this)
        currentApp = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

CWinApp* AfxGetApp() noexcept
{
    return currentApp;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) noexcept
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return AttachApp(instance);
    case DLL_PROCESS_DETACH:
        DetachApp();
        break;
    default:
        break;
    }
    return TRUE;
}
