// Host callbacks that delete the state or renew the link, against the viewer
// stand-in in a second process, with freed memory kept and checked.
#include "IRVCCommandProcessor.h"
#include "TestSupport.h"
#include "TransportEnvironment.h"
#include "qv_state.h"
#include "quarantine_allocator.h"
#include "vexlink.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

[[maybe_unused]] const testing::Environment* const kTransport =
    testing::AddGlobalTestEnvironment(new TransportEnvironment);

std::string ReadText(const std::wstring& path)
{
    std::string text;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) {
        return text;
    }
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        text.append(chunk, n);
    }
    std::fclose(file);
    return text;
}

void WriteText(const std::wstring& path, const std::string& text)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::wstring TempPath(const std::wstring& name)
{
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    return dir + name;
}

// What the host's callbacks do, reached through a global because C callbacks
// carry no context.
enum class Action { DeleteState, Renew };

struct Host {
    qv_state_* state = nullptr;
    Action action = Action::DeleteState;
    int calls = 0;
    int renewDisconnect = -1;
    int renewConnect = -1;
};
Host g_host;

void Act()
{
    if (++g_host.calls > 1) {
        return;
    }
    if (g_host.action == Action::DeleteState) {
        qv_state_delete(g_host.state);
        return;
    }
    g_host.renewDisconnect = qv_conn_disconnect(g_host.state);
    g_host.renewConnect = qv_conn_connect(g_host.state);
}

int ActOnTerminate()
{
    Act();
    return 0;
}
void ActOnNotify() { Act(); }

// Where the callback runs: a command the viewer sends while the host pumps or
// inside one of the host's synchronous exports, a completion, or the
// notification of a disconnect.
enum class Trigger { PumpedCommand, NestedCommand, Completion, HostDisconnect, HostDelete };

struct LifetimeCase {
    const char* name;
    Trigger trigger;
    Action action;
};

void PrintTo(const LifetimeCase& c, std::ostream* out)
{
    *out << c.name;
}

class StandinHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_host = Host();
        tag_ = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial_);
        scriptPath_ = TempPath(L"qv_lifetime_" + tag_ + L".script");
        logPath_ = TempPath(L"qv_lifetime_" + tag_ + L".log");
    }

    void TearDown() override
    {
        if (quarantine::IsLive(g_host.state)) {
            qv_state_delete(g_host.state);
        }
        if (viewer_) {
            EXPECT_EQ(viewer_->Wait(10000), 0u) << "the stand-in saw every link end";
        }
        DeleteFileW(scriptPath_.c_str());
        DeleteFileW(logPath_.c_str());
        const quarantine::Report report = quarantine::CheckAndRelease();
        EXPECT_EQ(report.writtenAfterFree, 0u) << "freed blocks written";
        EXPECT_EQ(report.badDeletes, 0u) << "blocks deleted that were not live";
    }

    void Start(const std::string& script, int links)
    {
        WriteText(scriptPath_, script);
        const std::wstring console = L"LifeConsole-" + tag_;
        const std::wstring viewer = L"LifeViewer-" + tag_;
        viewer_ = std::make_unique<PeerProcess>(
            L"viewer_standin.exe",
            L"--script \"" + scriptPath_ + L"\" --log \"" + logPath_ + L"\" --timeout-ms 60000 --links " +
                std::to_wstring(links) + L" --viewer-id " + viewer + L" --console-id " + console,
            true);
        ASSERT_TRUE(viewer_->Started());
        const std::string consoleId(console.begin(), console.end());
        const std::string viewerId(viewer.begin(), viewer.end());
        g_host.state = qv_state_new(consoleId.c_str(), viewerId.c_str());
        ASSERT_NE(g_host.state, nullptr);
        ASSERT_TRUE(PumpUntil([] { return qv_conn_connect(g_host.state) == 0; }, 15000));
    }

    bool Logged(const std::string& line) { return ReadText(logPath_).find(line) != std::string::npos; }

    std::wstring tag_;
    std::wstring scriptPath_;
    std::wstring logPath_;
    std::unique_ptr<PeerProcess> viewer_;
    static int serial_;
};
int StandinHost::serial_ = 0;

class Lifetime : public StandinHost, public ::testing::WithParamInterface<LifetimeCase> {};

const char* ScriptFor(Trigger trigger)
{
    switch (trigger) {
    case Trigger::PumpedCommand:
        return "send-on SetCamera Terminate\n"
               "result GetViewerType ViewerType string Stand-in\n";
    case Trigger::NestedCommand:
        return "send-on LoadModel Terminate\n"
               "result GetViewerType ViewerType string Stand-in\n";
    default:
        return "result GetViewerType ViewerType string Stand-in\n";
    }
}

// Runs the trigger; the export that the host had in progress answers rc.
void Fire(Trigger trigger, int& rc)
{
    qv_state_* const state = g_host.state;
    switch (trigger) {
    case Trigger::PumpedCommand:
        // Asynchronous, so the viewer's command arrives while the host pumps.
        qv_console_onterminate(state, ActOnTerminate);
        rc = qv_viewer_setcameraasync(state, nullptr);
        ASSERT_TRUE(PumpUntil([] { return g_host.calls >= 1; }, 10000));
        break;
    case Trigger::NestedCommand:
        qv_console_onterminate(state, ActOnTerminate);
        rc = qv_viewer_loadmodel(state, "a.tqx", nullptr, 0);
        break;
    case Trigger::Completion:
        qv_viewer_onmodelloadedasync(state, ActOnNotify);
        rc = qv_viewer_loadmodelasync(state, "a.tqx", nullptr, 0);
        ASSERT_TRUE(PumpUntil([] { return g_host.calls >= 1; }, 10000));
        break;
    case Trigger::HostDisconnect:
        qv_conn_ondisconnected(state, ActOnNotify);
        rc = qv_conn_disconnect(state);
        break;
    case Trigger::HostDelete:
        qv_conn_ondisconnected(state, ActOnNotify);
        qv_state_delete(state);
        rc = 0;
        break;
    }
}

TEST_P(Lifetime, CallbackEndsOrRenewsTheLinkSafely)
{
    const LifetimeCase& c = GetParam();
    g_host.action = c.action;
    const bool renews = c.action == Action::Renew;
    ASSERT_NO_FATAL_FAILURE(Start(ScriptFor(c.trigger), renews ? 2 : 1));
    int rc = -1;
    ASSERT_NO_FATAL_FAILURE(Fire(c.trigger, rc));
    EXPECT_EQ(g_host.calls, 1);
    EXPECT_TRUE(rc == 0 || rc == 1 || rc == 2) << rc;
    if (c.trigger == Trigger::PumpedCommand || c.trigger == Trigger::NestedCommand) {
        // The link ended inside the callback: the viewer's send fails as not connected.
        EXPECT_TRUE(PumpUntil([&] { return Logged("sent Terminate {} -> rc 1 handler 0 {}"); }, 10000))
            << ReadText(logPath_);
    }
    if (!renews) {
        EXPECT_FALSE(quarantine::IsLive(g_host.state)) << "gone once the outermost call returned";
        return;
    }
    EXPECT_EQ(g_host.renewDisconnect, 0);
    EXPECT_EQ(g_host.renewConnect, 0);
    EXPECT_EQ(qv_conn_isconnected(g_host.state), 1);
    char type[16] = "";
    EXPECT_EQ(qv_viewer_getviewertype(g_host.state, sizeof type, type), 0) << "the renewed link works";
    EXPECT_STREQ(type, "Stand-in");
}

const LifetimeCase kCases[] = {
    {"PumpedCommandDeletes", Trigger::PumpedCommand, Action::DeleteState},
    {"NestedCommandDeletes", Trigger::NestedCommand, Action::DeleteState},
    {"CompletionDeletes", Trigger::Completion, Action::DeleteState},
    {"DisconnectNotificationDeletes", Trigger::HostDisconnect, Action::DeleteState},
    {"DisconnectNotificationOfADeleteDeletesAgain", Trigger::HostDelete, Action::DeleteState},
    {"PumpedCommandRenews", Trigger::PumpedCommand, Action::Renew},
    {"NestedCommandRenews", Trigger::NestedCommand, Action::Renew},
    {"CompletionRenews", Trigger::Completion, Action::Renew},
};

INSTANTIATE_TEST_SUITE_P(Callbacks, Lifetime, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Connected as far as any caller can tell, but every send throws.
class ThrowingProcessor : public IRVCCommandProcessor {
public:
    bool Init(const wchar_t*, const wchar_t*) override { return true; }
    void SetCommandHandler(IRVCCommandHandler*) override {}
    bool FindTargetApp(DWORD, const wchar_t*) override { return true; }
    bool Connect(HWND) override { return true; }
    bool Disconnect() override { return true; }
    bool IsConnected() override { return true; }
    int GetConnectionStatus() override { return RVC_STATUS_ACCEPTED; }
    int GetMethodVersion() override { return 100; }
    int SendCommandSync(const RVCParamMap&, RVCParamMap&, int*) override { throw std::bad_alloc(); }
    int SendCommandAsync(const RVCParamMap&, RVCAsyncCallback, void*, bool) override
    {
        throw std::bad_alloc();
    }
};

TEST_F(StandinHost, FileHighlightThatFailsPastItsFilesAnswersFive)
{
    ASSERT_NO_FATAL_FAILURE(Start("", 1));
    const std::wstring colors = TempPath(L"qv_five_colors_" + tag_ + L".json");
    const std::wstring points = TempPath(L"qv_five_points_" + tag_ + L".json");
    const std::wstring polygon = TempPath(L"qv_five_polygon_" + tag_ + L".json");
    WriteText(colors, "[[255, 0, 0]]");
    WriteText(points, "[[1, 2, 3]]");
    WriteText(polygon, "[[[0, 0, 0], [1, 0, 0], [1, 1, 0]], [0, 1, 2]]");
    const std::string colorsPath(colors.begin(), colors.end());
    const std::string pointsPath(points.begin(), points.end());
    const std::string polygonPath(polygon.begin(), polygon.end());
    qv_viewer_* const viewer = g_host.state->viewer;
    IRVCCommandProcessor* const real = viewer->GetProcessor();
    ThrowingProcessor throwing;
    viewer->SetProcessor(&throwing);
    EXPECT_EQ(qv_viewer_hlpoints_f(g_host.state, colorsPath.c_str(), pointsPath.c_str(), nullptr, 0), 5);
    EXPECT_EQ(qv_viewer_hlpolygon_f(g_host.state, colorsPath.c_str(), polygonPath.c_str(), nullptr, 0), 5);
    EXPECT_EQ(qv_viewer_hlpoints_f(g_host.state, "missing.json", pointsPath.c_str(), nullptr, 0), 2)
        << "a file that cannot be read keeps its own code";
    viewer->SetProcessor(real);
    DeleteFileW(colors.c_str());
    DeleteFileW(points.c_str());
    DeleteFileW(polygon.c_str());
}

} // namespace
