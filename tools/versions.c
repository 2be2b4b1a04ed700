/* Loads both libraries the way a host does and prints their versions. */
#include <windows.h>
#include <stdio.h>

typedef int (*VersionFn)(void);

static int PrintVersion(const wchar_t* dll, const char* function)
{
    HMODULE module = LoadLibraryW(dll);
    if (module == NULL) {
        printf("%ls: cannot load (error %lu)\n", dll, (unsigned long)GetLastError());
        return 1;
    }
    VersionFn version = (VersionFn)(void*)GetProcAddress(module, function);
    if (version == NULL) {
        printf("%ls: no export %s\n", dll, function);
        FreeLibrary(module);
        return 1;
    }
    printf("%ls %s() = %d\n", dll, function, version());
    FreeLibrary(module);
    return 0;
}

int main(void)
{
    int failures = PrintVersion(L"vexlink.dll", "qv_info_getinterfacever");
    failures += PrintVersion(L"ZLKLib.dll", "GetVersionZLK");
    return failures == 0 ? 0 : 1;
}
