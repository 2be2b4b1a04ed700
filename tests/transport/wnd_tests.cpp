// Routing of the message window: which callback each message reaches and
// what the window procedure returns.
#include "RVCMessages.h"
#include "RVCParam.h"
#include "RVCWnd.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

::testing::Environment* const kTransport =
    ::testing::AddGlobalTestEnvironment(new TransportEnvironment);

class RecordingCallback : public IRVCWndMsgCallback {
public:
    bool OnFindTargetApp(HWND, HANDLE) override { return Record(L"FindTargetApp"); }
    bool OnFindTargetAppReply(HWND, int) override { return Record(L"FindTargetAppReply"); }
    bool OnConnect(HWND) override { return Record(L"Connect"); }
    bool OnDisconnect(HWND) override { return Record(L"Disconnect"); }
    HANDLE OnCommand(HWND, HANDLE) override
    {
        Record(L"Command");
        return reinterpret_cast<HANDLE>(0x1234);
    }
    bool OnCommandAsync(HWND, HANDLE) override { return Record(L"CommandAsync"); }
    bool OnCommandAsyncLcfs(HWND, HANDLE) override { return Record(L"CommandAsyncLcfs"); }
    void OnNotifyAsyncResult(HWND, HANDLE) override { Record(L"NotifyAsyncResult"); }
    LRESULT OnUserMessage(UINT, WPARAM, LPARAM) override
    {
        Record(L"User");
        return 0x77;
    }
    void OnLcfsMessage(UINT, WPARAM, LPARAM) override { Record(L"Lcfs"); }

    std::vector<std::wstring> calls;
    bool answer = true;
    bool throwRvc = false;
    bool throwOther = false;

private:
    bool Record(const wchar_t* name)
    {
        calls.push_back(name);
        if (throwRvc)
            throw rvc::RVCException(rvc::RVCException::ParamMissing);
        if (throwOther)
            throw std::runtime_error("callback failed");
        return answer;
    }
};

struct WindowFixture {
    RecordingCallback callback;
    RVCWnd wnd;
    WindowFixture() { EXPECT_TRUE(wnd.Create(&callback)); }
};

// A window of another owner, as the sender in WPARAM.
HWND OtherWindow()
{
    static RecordingCallback other;
    static RVCWnd wnd;
    if (!wnd.GetHwnd())
        wnd.Create(&other);
    return wnd.GetHwnd();
}

struct RouteCase {
    const wchar_t* label;
    UINT message;
    bool answer;
    const wchar_t* expectedCall; // nullptr: not ours, DefWindowProcW answers
    LRESULT expectedResult;
};

UINT Id(RVCMessage m) { return RVCMessageId(m); }

TEST(RVCWnd, RoutesEachMessageToItsCallbackWithItsResult)
{
    const RouteCase cases[] = {
        {L"first user", 0x500, true, L"User", 0x77},
        {L"last user", 0x13FF, true, L"User", 0x77},
        {L"first latest-wins", 0x1400, true, L"Lcfs", 0},
        {L"last latest-wins", 0x23FF, true, L"Lcfs", 0},
        {L"above the ranges", 0x24FF, true, nullptr, 0},
        {L"below the ranges", 0x4FF, true, nullptr, 0},
        {L"reply accepted", Id(RVCMessage::FindTargetAppReply), true, L"FindTargetAppReply", 1},
        {L"reply refused", Id(RVCMessage::FindTargetAppReply), false, L"FindTargetAppReply", 0},
        {L"connect", Id(RVCMessage::Connect), true, L"Connect", 1},
        {L"disconnect refused", Id(RVCMessage::Disconnect), false, L"Disconnect", 0},
        {L"command", Id(RVCMessage::Command), true, L"Command", 0x1234},
        {L"async", Id(RVCMessage::CommandAsync), true, L"CommandAsync", 1},
        {L"latest-wins", Id(RVCMessage::CommandAsyncLcfs), false, L"CommandAsyncLcfs", 0},
        {L"async result", Id(RVCMessage::NotifyAsyncResult), true, L"NotifyAsyncResult", 0},
        {L"discovery", Id(RVCMessage::FindTargetApp), true, L"FindTargetApp", 0},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::string(c.label, c.label + wcslen(c.label)));
        WindowFixture f;
        f.callback.answer = c.answer;
        const WPARAM sender = reinterpret_cast<WPARAM>(OtherWindow());
        LRESULT result = -1;
        const bool handled = RVCWnd::HandleMessage(f.wnd.GetHwnd(), c.message, sender, 0, &result);
        EXPECT_EQ(handled, c.expectedCall != nullptr);
        if (c.expectedCall) {
            ASSERT_EQ(f.callback.calls.size(), 1u);
            EXPECT_EQ(f.callback.calls[0], c.expectedCall);
            EXPECT_EQ(result, c.expectedResult);
        } else {
            EXPECT_TRUE(f.callback.calls.empty());
        }
    }
}

TEST(RVCWnd, DiscoveryFromItselfReachesNoCallback)
{
    WindowFixture f;
    const UINT find = Id(RVCMessage::FindTargetApp);
    const HWND self = f.wnd.GetHwnd();
    EXPECT_EQ(SendMessageW(self, find, reinterpret_cast<WPARAM>(self), 0), 0);
    EXPECT_TRUE(f.callback.calls.empty());
    EXPECT_EQ(SendMessageW(self, find, reinterpret_cast<WPARAM>(OtherWindow()), 0), 0);
    EXPECT_EQ(f.callback.calls.size(), 1u);
}

TEST(RVCWnd, WindowsShareOneClassAndKeepTheirOwnRouting)
{
    auto first = std::make_unique<WindowFixture>();
    WindowFixture second;
    wchar_t name[256] = {};
    ASSERT_GT(GetClassNameW(second.wnd.GetHwnd(), name, 256), 0);
    EXPECT_STREQ(name, RVCWndClassName());
    const std::wstring prefix = L"Quorvan_Custom_Window_Class_RVCWnd_";
    const std::wstring className = name;
    ASSERT_EQ(className.size(), prefix.size() + 16);
    EXPECT_EQ(className.compare(0, prefix.size(), prefix), 0);
    EXPECT_EQ(className.find_first_not_of(L"0123456789ABCDEF", prefix.size()), std::wstring::npos);
    EXPECT_FALSE(IsWindowVisible(second.wnd.GetHwnd()));
    EXPECT_EQ(GetParent(second.wnd.GetHwnd()), nullptr);

    const HWND gone = first->wnd.GetHwnd();
    SendMessageW(gone, 0x500, 0, 0);
    EXPECT_EQ(first->callback.calls.size(), 1u);
    first.reset();
    LRESULT result = 0;
    EXPECT_FALSE(RVCWnd::HandleMessage(gone, 0x500, 0, 0, &result));

    EXPECT_EQ(SendMessageW(second.wnd.GetHwnd(), 0x500, 0, 0), 0x77);
    EXPECT_EQ(second.callback.calls.size(), 1u);
}

TEST(RVCWnd, CallbackExceptionEndsTheMessageWithZero)
{
    struct Case {
        bool rvc;
        RVCMessage message;
    };
    for (const Case c : {Case{true, RVCMessage::Command}, Case{false, RVCMessage::Connect},
                         Case{false, RVCMessage::Command}}) {
        SCOPED_TRACE(c.rvc ? "RVCException" : "other exception");
        WindowFixture f;
        f.callback.throwRvc = c.rvc;
        f.callback.throwOther = !c.rvc;
        EXPECT_EQ(SendMessageW(f.wnd.GetHwnd(), Id(c.message),
                               reinterpret_cast<WPARAM>(OtherWindow()), 0),
                  0);
        EXPECT_EQ(f.callback.calls.size(), 1u);
    }
}

} // namespace
