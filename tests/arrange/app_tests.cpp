// The application object's life in a library, as a loading process sees it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring TakeEvents()
{
    wchar_t events[512] = L"";
    GetEnvironmentVariableW(L"ZLK_APP_EVENTS", events, 512);
    SetEnvironmentVariableW(L"ZLK_APP_EVENTS", L"");
    return events;
}

TEST(ApplicationObject, IsInitialisedAfterConstructionAndExitsBeforeDestruction)
{
    TakeEvents();
    const HMODULE library = LoadLibraryW(L"zlk_app_accept.dll");
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(L"construct,init,", TakeEvents());
    ASSERT_TRUE(FreeLibrary(library));
    EXPECT_EQ(L"exit,destroy,", TakeEvents());
}

TEST(ApplicationObject, RefusingInitialisationRefusesTheLoadAfterOneExit)
{
    TakeEvents();
    EXPECT_EQ(nullptr, LoadLibraryW(L"zlk_app_refuse.dll"));
    EXPECT_EQ(L"construct,init,exit,destroy,", TakeEvents());
}

TEST(ZLKLibrary, LoadsReportsItsVersionAndUnloads)
{
    const HMODULE library = LoadLibraryW(L"ZLKLib.dll");
    ASSERT_NE(nullptr, library);
    const auto version = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(library, "GetVersionZLK")));
    ASSERT_NE(nullptr, version);
    EXPECT_EQ(1, version());
    EXPECT_TRUE(FreeLibrary(library));
}

} // namespace
