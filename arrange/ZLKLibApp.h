// The library's application object.
#pragma once

#include "WinApp.h"

class CZLKLibApp : public CWinApp {
public:
    BOOL InitInstance() override;
    int ExitInstance() override;
};

extern CZLKLibApp theApp;
