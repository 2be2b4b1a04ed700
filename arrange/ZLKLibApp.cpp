#include "ZLKLibApp.h"

#include "LayoutPair.h"
#include "LayoutServer.h"
#include "WindowsHook.h"

BOOL CZLKLibApp::InitInstance()
{
    CWinApp::InitInstance();
    // Hooks on other threads name this module so the system loads it there.
    moduleInstance = m_hInstance;
    return TRUE;
}

int CZLKLibApp::ExitInstance()
{
    if (LayoutServer::Instance().IsRunning())
        LayoutPair::Instance().Stop();
    return 1;
}
