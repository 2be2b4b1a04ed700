#include "WindowsHook.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

int getMessageCalls = 0;

LRESULT CALLBACK CountingProc(int code, WPARAM wParam, LPARAM lParam)
{
    ++getMessageCalls;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A local set that records the kinds it installs and can fail one of them.
class RecordingHook : public LocalHook {
public:
    std::vector<int> installed;
    int failKind = 0;
    DWORD failError = 0;

protected:
    HHOOK SetHook(int idHook, HOOKPROC proc) override
    {
        installed.push_back(idHook);
        if (idHook == failKind) {
            SetLastError(failError);
            return nullptr;
        }
        return LocalHook::SetHook(idHook, proc);
    }
};

void SetAllProcedures(WindowsHook& hook)
{
    hook.callWndProcRetProc = CountingProc;
    hook.mouseProc = CountingProc;
    hook.getMessageProc = CountingProc;
}

void PumpOnce()
{
    PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST(HookSet, StartWithNoProcedureInstallsNothing)
{
    RecordingHook hook;
    EXPECT_FALSE(hook.Start());
    EXPECT_FALSE(hook.IsRunning());
    EXPECT_TRUE(hook.lastError.empty());
    EXPECT_TRUE(hook.installed.empty());
}

TEST(HookSet, StartsAllThreeKindsInOrderAndEndsThem)
{
    RecordingHook hook;
    SetAllProcedures(hook);
    ASSERT_TRUE(hook.Start()) << std::string(hook.lastError.begin(), hook.lastError.end());
    EXPECT_EQ((std::vector<int>{WH_CALLWNDPROCRET, WH_MOUSE, WH_GETMESSAGE}), hook.installed);
    EXPECT_NE(nullptr, hook.callWndProcRetHook);
    EXPECT_NE(nullptr, hook.mouseHook);
    EXPECT_NE(nullptr, hook.getMessageHook);

    const HHOOK before = hook.getMessageHook;
    EXPECT_FALSE(hook.Start());
    EXPECT_EQ(L"Already running\n", hook.lastError);
    EXPECT_EQ(before, hook.getMessageHook);

    EXPECT_TRUE(hook.End());
    EXPECT_TRUE(hook.lastError.empty());
    EXPECT_FALSE(hook.IsRunning());
    EXPECT_FALSE(hook.End());
    EXPECT_EQ(L"Not running\n", hook.lastError);
}

TEST(HookSet, AFailedKindRemovesTheOthersAndKeepsOnlyItsLine)
{
    RecordingHook hook;
    SetAllProcedures(hook);
    hook.failKind = WH_MOUSE;
    hook.failError = ERROR_ACCESS_DENIED;
    EXPECT_FALSE(hook.Start());
    // The later kind is still attempted, then everything is taken down again.
    EXPECT_EQ((std::vector<int>{WH_CALLWNDPROCRET, WH_MOUSE, WH_GETMESSAGE}), hook.installed);
    EXPECT_FALSE(hook.IsRunning());
    EXPECT_EQ(FormatErrorCode(ERROR_ACCESS_DENIED) + L"\n", hook.lastError);
}

TEST(HookSet, EndAfterAFailedUnhookStillEndsTheSet)
{
    LocalHook hook;
    hook.getMessageProc = CountingProc;
    ASSERT_TRUE(hook.Start());
    ASSERT_TRUE(UnhookWindowsHookEx(hook.getMessageHook));
    EXPECT_TRUE(hook.End());
    EXPECT_FALSE(hook.IsRunning());
    EXPECT_EQ(0u, hook.lastError.find(L"ErrorCode(0x"));
    EXPECT_EQ(L'\n', hook.lastError.back());
}

TEST(HookSet, DestroyingARunningSetRemovesItsHooks)
{
    auto hook = std::make_unique<LocalHook>();
    hook->getMessageProc = CountingProc;
    ASSERT_TRUE(hook->Start());
    getMessageCalls = 0;
    PumpOnce();
    EXPECT_GT(getMessageCalls, 0);

    hook.reset();
    getMessageCalls = 0;
    PumpOnce();
    EXPECT_EQ(0, getMessageCalls);
}

TEST(HookSet, RemoteThreadHookOnNoThreadFails)
{
    moduleInstance = GetModuleHandleW(nullptr);
    DWORD finished = 0;
    std::thread([&] { finished = GetCurrentThreadId(); }).join();
    for (const DWORD threadId : {finished, DWORD{0}}) {
        SCOPED_TRACE(threadId);
        RemoteThreadHook hook;
        hook.threadId = threadId;
        hook.callWndProcRetProc = CountingProc;
        EXPECT_FALSE(hook.Start());
        EXPECT_FALSE(hook.IsRunning());
        EXPECT_EQ(0u, hook.lastError.find(L"ErrorCode(0x"));
    }
}

TEST(FormatErrorCode, AddsTheSystemTextWhenThereIsOne)
{
    const std::wstring text = FormatErrorCode(ERROR_ACCESS_DENIED);
    const std::wstring head = L"ErrorCode(0x00000005)\n\n";
    ASSERT_GT(text.size(), head.size());
    EXPECT_EQ(head, text.substr(0, head.size()));
    EXPECT_EQ(L"ErrorCode(0x2000ABCD)", FormatErrorCode(0x2000ABCD));
}

TEST(HookProcedureRule, ActsOnlyOnHandledMessages)
{
    const struct {
        int code;
        bool acts;
    } cases[] = {{HC_ACTION, true}, {1, true}, {HC_NOREMOVE, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        bool acted = false;
        RunHookProcedure(c.code, 0, 0, [&] { acted = true; });
        EXPECT_EQ(c.acts, acted);
    }
    // A body that throws is stopped at the procedure.
    RunHookProcedure(HC_ACTION, 0, 0, [] { throw 1; });
}

} // namespace
