// The small part of an application framework that ZLKLib needs: one
// application object per library, initialised when a process attaches the
// library and told to exit when it detaches.
#pragma once

#include <windows.h>

class CWinApp {
public:
    CWinApp() noexcept;
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // FALSE refuses the load; ExitInstance is then called before the refusal.
    virtual BOOL InitInstance();
    virtual int ExitInstance();

    HINSTANCE m_hInstance = nullptr;
};

// The one application object of this module, or null when it has none.
CWinApp* AfxGetApp() noexcept;
