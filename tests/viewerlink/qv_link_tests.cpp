// The C interface of vexlink.dll against the viewer stand-in in a second process.
#include "TestSupport.h"
#include "vexlink.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Converts UTF-8 to UTF-16 in two calls: the first measures, the second fills. Because the length
// argument is -1, both counts include the terminating zero, so "ab" measures 3 and the final
// resize cuts the result to 2.
std::wstring Widen(const std::string& utf8)
{
    // Empty input leaves early, so the code below has at least one character besides the
    // terminator to convert.
    if (utf8.empty()) {
        return std::wstring();
    }
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

std::wstring TempDir()
{
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    return path;
}

// Binary mode writes the bytes as given, so a "\n" in a viewer script or JSON text is not expanded
// to "\r\n". This function and ReadFile share their names with Win32 functions; inside this
// namespace the local ones are found first.
void WriteFile(const std::wstring& path, const std::string& text)
{
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// A file that cannot be opened reads as empty text and not as a failure. Tests can therefore poll
// a log that the viewer process has not created yet. Binary mode keeps any "\r", which Log()
// strips later.
std::string ReadFile(const std::wstring& path)
{
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (f == nullptr) {
        return std::string();
    }
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
        text.append(buffer, n);
    }
    fclose(f);
    return text;
}

// What the host callbacks saw.
struct Seen {
    int connected = 0;
    int freshConnected = 0;
    int disconnected = 0;
    int modelLoaded = 0;
    int scriptFinished = 0;
    std::vector<std::string> selected;
};
// The callbacks are plain function pointers without a context argument, so their results have to
// go through a global. SetUp replaces it before each fixture test, which keeps counts from leaking
// from one test into the next.
Seen g_seen;

void OnConnected() { ++g_seen.connected; }
// Counted apart from OnConnected so that a test with two states can tell which of them was linked.
void OnFreshConnected() { ++g_seen.freshConnected; }
void OnDisconnected() { ++g_seen.disconnected; }
void OnModelLoaded() { ++g_seen.modelLoaded; }
void OnScriptFinished() { ++g_seen.scriptFinished; }
// Each id is copied into a std::string during the call, so the recorded list does not depend on
// how long the caller keeps its array.
int OnSelectRelated(const char** ids, int count)
{
    for (int i = 0; i < count; ++i) {
        g_seen.selected.push_back(ids[i]);
    }
    return 0;
}

// The argument is ignored; the return value 0 is what the viewer logs as "handler 0".
int OnNotifyReady(int) { return 0; }
// Returns neither 0 nor 1 on purpose of the check in HostAnswersTheViewersCommands: the viewer
// sees this 9 as "handler 1", so the host's raw value does not travel.
int OnTerminateFails() { return 9; }
// Fills all 1024 bytes of the version buffer and leaves the third argument untouched. The viewer
// is then expected to get 1024 letters for DataVersion and an empty Timestamp.
int OnExportCheckResults(const char*, char* version, char*)
{
    std::memset(version, 'v', 1024);  // no terminating zero
    return 0;
}

// Gives each test its own viewer process, script, log and pair of ids. The usual order is Start
// with a script, then register callbacks, call the interface, and read the viewer's log to see
// what arrived.
class ViewerLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen = Seen();
        // The process id separates test runs that overlap, the serial separates tests within one
        // run. The first test of process 1234 gets the tag "1234-1".
        static int serial = 0;
        const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
        // The tag holds only digits and a hyphen, so copying it character by character from wide
        // to narrow loses nothing.
        consoleId_ = "QvLinkConsole-" + std::string(tag.begin(), tag.end());
        viewerId_ = "QvLinkViewer-" + std::string(tag.begin(), tag.end());
        scriptPath_ = TempDir() + L"qv_link_" + tag + L".script";
        logPath_ = TempDir() + L"qv_link_" + tag + L".log";
    }

    void TearDown() override
    {
        // The state goes first, because the viewer ends when its host disconnects; waiting for the
        // viewer before that would use up the timeout. A test that deletes the state itself must
        // set state_ to null, or it would be deleted twice here.
        if (state_ != nullptr) {
            qv_state_delete(state_);
        }
        if (viewer_) {
            viewer_->Wait(5000);
            viewer_.reset();
        }
        // The files are removed after the wait, when the viewer no longer needs its script or
        // writes its log.
        DeleteFileW(scriptPath_.c_str());
        DeleteFileW(logPath_.c_str());
    }

    // Starts the stand-in with a script and connects to it.
    void Start(const std::string& script, bool defaultIds = false)
    {
        // With defaultIds neither side is told an id: the viewer gets no id arguments, and the
        // state is created from a null and an empty string, so both forms of "no id given" are
        // covered together.
        StartViewer(script, defaultIds);
        if (defaultIds) {
            Connect(qv_state_new(nullptr, ""));
        } else {
            Connect(qv_state_new(consoleId_.c_str(), viewerId_.c_str()));
        }
    }

    void StartViewer(const std::string& script, bool defaultIds = false)
    {
        // The script has to be on disk before the process that is told to read it starts.
        WriteFile(scriptPath_, script);
        // The paths are quoted because the temp directory may contain spaces. The ids added below
        // need no quotes, since they consist of letters, digits and hyphens.
        std::wstring arguments = L"--script \"" + scriptPath_ + L"\" --log \"" + logPath_ + L"\" --timeout-ms 60000";
        if (!defaultIds) {
            arguments += L" --viewer-id " + Widen(viewerId_) + L" --console-id " + Widen(consoleId_);
        }
        // Its log goes to the file; its own echo of it is not wanted here.
        viewer_ = std::make_unique<PeerProcess>(L"viewer_standin.exe", arguments, true);
        ASSERT_TRUE(viewer_->Started());
    }

    void Connect(qv_state_* state)
    {
        // Stored before anything can fail, so TearDown frees the state even when the connection
        // never comes about.
        state_ = state;
        ASSERT_NE(state_, nullptr);
        // Registered before the first connection attempt; otherwise the notification of that very
        // connection would be missed and g_seen.connected would stay 0.
        qv_conn_onconnected(state_, OnConnected);
        qv_conn_ondisconnected(state_, OnDisconnected);
        // The viewer process needs time to start, and until then a connect answers non-zero. The
        // attempt is therefore repeated until it returns 0 or the time runs out.
        ASSERT_TRUE(PumpUntil([&] { return qv_conn_connect(state_) == 0; }, 15000))
            << "the stand-in did not answer";
    }

    std::vector<std::string> Log() { return Log(logPath_); }

    // Reads the whole file again on each call, so a polling test sees lines that were added since
    // the last look. A file that does not exist gives an empty list.
    std::vector<std::string> Log(const std::wstring& path)
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(path));
        std::string line;
        while (std::getline(in, line)) {
            // The file is read in binary mode and split at "\n", so a "\r" would stay at the
            // line's end and break comparisons with whole lines such as "connected".
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
        }
        return lines;
    }

    // The stand-in's log lines that start with the prefix.
    std::vector<std::string> Lines(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& line : Log()) {
            // Matches at the start of the line only. The prefix is not a whole word: "recv"
            // selects each received command, and "sent " each sent one.
            if (line.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }

    std::string consoleId_;
    std::string viewerId_;
    std::wstring scriptPath_;
    std::wstring logPath_;
    std::unique_ptr<PeerProcess> viewer_;
    // Owned by the fixture while it is not null; TearDown deletes it.
    qv_state_* state_ = nullptr;
};

// Without a link the commands answer 1 and leave their outputs alone, while asking for the link
// status or disconnecting is no error and answers 0.
TEST(ViewerLinkOffline, NotConnectedAnswersOneAndVersionIsOne)
{
    EXPECT_EQ(qv_info_getinterfacever(), 1);
    qv_state_* state = qv_state_new("QvOfflineConsole", "QvOfflineViewer");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(qv_conn_isconnected(state), 0);
    EXPECT_EQ(qv_conn_disconnect(state), 0);
    EXPECT_EQ(qv_conn_connect(state), 1) << "nobody answers these ids";
    // The outputs start with recognisable values, so the checks at the end can tell "not written"
    // from "written with zero or empty text".
    int loaded = 42;
    char text[8] = "keep";
    const int color[3] = {1, 2, 3};
    EXPECT_EQ(qv_viewer_loadmodel(state, "m.tqx", nullptr, 0), 1);
    EXPECT_EQ(qv_viewer_ismodelloaded(state, &loaded), 1);
    EXPECT_EQ(qv_viewer_getviewertype(state, sizeof(text), text), 1);
    // Null ids are valid together with a count of 0, so the 1 here stands for the missing link.
    // The same null with a count of 2 answers 2 on a connected state.
    EXPECT_EQ(qv_viewer_hlelems(state, color, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(qv_viewer_setcamera(state, nullptr), 1);
    EXPECT_EQ(qv_viewer_getproperty(state, "k", sizeof(text), text), 1);
    EXPECT_EQ(qv_viewer_hlpoints_f(state, "no.json", "no.json", nullptr, 0), 1);
    EXPECT_EQ(loaded, 42);
    EXPECT_STREQ(text, "keep");
    qv_state_delete(state);
}

TEST(ViewerLinkOffline, NullHandleIsRefusedWithoutCrash)
{
    EXPECT_EQ(qv_conn_connect(nullptr), 2);
    EXPECT_EQ(qv_conn_disconnect(nullptr), 2);
    EXPECT_EQ(qv_conn_isconnected(nullptr), 2);
    EXPECT_EQ(qv_viewer_unloadmodel(nullptr), 2);
    // These two return nothing to compare; the test passes if they come back at all.
    qv_console_onselrelated(nullptr, OnSelectRelated);
    qv_state_delete(nullptr);
}

TEST_F(ViewerLink, DefaultIdsConnectAndDisconnectNotifies)
{
    Start("", true);
    EXPECT_EQ(qv_conn_isconnected(state_), 1);
    // Exactly one notification, however many connection attempts Connect needed before the viewer
    // was up.
    EXPECT_EQ(g_seen.connected, 1);
    EXPECT_EQ(qv_conn_disconnect(state_), 0);
    EXPECT_EQ(qv_conn_isconnected(state_), 0);
    // The callback runs for a disconnect that the host itself asked for, not only for one coming
    // from the viewer.
    EXPECT_EQ(g_seen.disconnected, 1);
}

TEST_F(ViewerLink, DeletingAConnectedStateTellsTheViewer)
{
    Start("");
    qv_state_delete(state_);
    // Keeps TearDown from deleting the state a second time.
    state_ = nullptr;
    EXPECT_EQ(viewer_->Wait(10000), 0u) << "the stand-in exits 0 only after the host disconnected";
    EXPECT_EQ(Lines("disconnected").size(), 1u);
    EXPECT_EQ(g_seen.disconnected, 1) << "the delete disconnects first, which notifies once";
}

// A host callback that deletes its own state and then goes on pumping, as a
// callback showing a message box would.
struct DeletingCallback {
    qv_state_* state = nullptr;
    // The work to do after the delete but before the callback returns. The test supplies it as a
    // lambda, because the callback itself cannot carry any context.
    std::function<void()> meanwhile;
    int terminates = 0;
    bool finished = false;
};
DeletingCallback g_deleting;

int DeleteStateThenPump()
{
    // Only the first call deletes. Should the callback run again, it merely raises the count,
    // which the test then reports, instead of deleting the same state twice.
    if (++g_deleting.terminates == 1) {
        qv_state_delete(g_deleting.state);
        g_deleting.meanwhile();
        // Set last, since the test waits for this flag before it looks at anything the lambda has
        // filled in.
        g_deleting.finished = true;
    }
    return 0;
}

// The deleted state is inert at once, not only once it is freed: a restarted
// viewer that searches while the callback still runs links with nothing, and
// no callback of the deleted state runs. Control: the same searches find a
// new state with the same ids.
TEST_F(ViewerLink, StateDeletedInACallbackLinksWithNoOneWhileTheCallbackRuns)
{
    // The viewer sends Terminate when it receives SetCamera, which lets the test choose the moment
    // at which the deleting callback runs.
    Start("send-on SetCamera Terminate\n");
    g_deleting = DeletingCallback();
    g_deleting.state = state_;
    qv_console_onterminate(state_, DeleteStateThenPump);
    // The second viewer gets its own script and log, so its "connected" lines cannot be confused
    // with those of the first viewer, which uses the original files.
    const std::wstring restartScript = scriptPath_ + L".restart";
    const std::wstring restartLog = logPath_ + L".restart";
    // Were it linked, the restarted viewer would run the deleted state's callback.
    WriteFile(restartScript, "send-on-connect Terminate\n");
    std::unique_ptr<PeerProcess> restarted;
    size_t linksWhileDeleted = 0;
    qv_state_* fresh = nullptr;
    g_deleting.meanwhile = [&] {
        // Uses the same two ids as the deleted state, so a state that was still listening would
        // match this search.
        restarted = std::make_unique<PeerProcess>(
            L"viewer_standin.exe",
            L"--search --script \"" + restartScript + L"\" --log \"" + restartLog +
                L"\" --timeout-ms 60000 --viewer-id " + Widen(viewerId_) + L" --console-id " +
                Widen(consoleId_),
            true);
        // Gives the searching viewer time to find the deleted state before its log is read.
        // Without this wait a count of 0 would prove nothing.
        PumpFor(4000);
        const std::vector<std::string> lines = Log(restartLog);
        // Counts whole lines equal to "connected". It is taken before the new state exists, so a
        // link to that one cannot be included.
        linksWhileDeleted = static_cast<size_t>(std::count(lines.begin(), lines.end(), "connected"));
        // The control half: the viewer is still searching, and a live state with the same ids must
        // be found. No connect is called for it, so the link can only come from the viewer's
        // search.
        fresh = qv_state_new(consoleId_.c_str(), viewerId_.c_str());
        qv_conn_onconnected(fresh, OnFreshConnected);
        PumpUntil([&] { return qv_conn_isconnected(fresh) == 1; }, 15000);
    };
    // Triggers the chain: the viewer receives SetCamera, sends Terminate, and the callback deletes
    // this state and runs the lambda above.
    EXPECT_EQ(qv_viewer_setcameraasync(state_, nullptr), 0);
    ASSERT_TRUE(PumpUntil([] { return g_deleting.finished; }, 30000));
    // The old pointer is no longer valid. Handing the new state to the fixture at once means that
    // it is freed even if the next assertion ends the test.
    state_ = fresh;
    ASSERT_TRUE(restarted && restarted->Started());
    EXPECT_EQ(linksWhileDeleted, 0u);
    EXPECT_EQ(g_seen.connected, 1) << "the deleted state's own link only";
    EXPECT_EQ(g_deleting.terminates, 1);
    EXPECT_EQ(g_seen.freshConnected, 1) << "the restarted viewer searched";
    EXPECT_EQ(qv_conn_isconnected(fresh), 1);
    // Deleted before the wait below, because the viewer exits with 0 only after its host has
    // disconnected.
    qv_state_delete(fresh);
    state_ = nullptr;
    EXPECT_EQ(restarted->Wait(10000), 0u);
    DeleteFileW(restartScript.c_str());
    DeleteFileW(restartLog.c_str());
}

TEST_F(ViewerLink, LoadModelResendsWhileViewerIsBusy)
{
    // The numbers are the viewer's answers in turn. Two times -999 makes the host send again, and
    // the 0 ends it, so one call produces three "recv LoadModel" lines.
    Start("reply LoadModel -999 -999 0\n");
    const double camera[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // The last argument is 2 and arrives as "Force: Bool true": the flag is passed on as zero or
    // non-zero, not as a number.
    EXPECT_EQ(qv_viewer_loadmodel(state_, "C:\\models\\deck.tqx", camera, 2), 0);
    const auto loads = Lines("recv LoadModel");
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_NE(loads[0].find("Camera: Matrix4 [2, 0, 0, 0, 0, 2"), std::string::npos) << loads[0];
    EXPECT_NE(loads[0].find("Force: Bool true"), std::string::npos) << loads[0];
    EXPECT_NE(loads[2].find("-> 0"), std::string::npos) << loads[2];
}

TEST_F(ViewerLink, LoadModelStopsOnAnotherCodeAndSendsNoCameraForNull)
{
    Start("reply LoadModel -999 7\n");
    // The -999 causes one resend; the 7 is a final answer, which the host reports as 2 and not as
    // 7. That makes two lines in the log.
    EXPECT_EQ(qv_viewer_loadmodel(state_, "a.tqx", nullptr, 0), 2);
    const auto loads = Lines("recv LoadModel");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].find("Camera"), std::string::npos) << loads[0];
}

TEST_F(ViewerLink, ViewerCommandFromInsideALoadReachesTheHostCallback)
{
    // The viewer sends SelectRelated while it handles the load, and the "|" separates the three
    // ids.
    Start("send-on LoadModel SelectRelated ElemIDs strings E-1|E-2|E-3\n");
    qv_console_onselrelated(state_, OnSelectRelated);
    EXPECT_EQ(qv_viewer_loadmodel(state_, "a.tqx", nullptr, 1), 0);
    // Nothing is pumped between the load and this check, so the callback must have run while the
    // load was still waiting for its answer.
    EXPECT_EQ(g_seen.selected, (std::vector<std::string>{"E-1", "E-2", "E-3"}));
    const auto sent = Lines("sent SelectRelated");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("handler 0"), std::string::npos) << sent[0];
}

TEST_F(ViewerLink, UnregisteredCallbackAnswersMinus900)
{
    // No warning callback is registered here. The viewer gets -900 for its command, and the load
    // during which it was sent still succeeds.
    Start("send-on LoadModel NotifyWarning Message string careful\n");
    EXPECT_EQ(qv_viewer_loadmodel(state_, "a.tqx", nullptr, 1), 0);
    const auto sent = Lines("sent NotifyWarning");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("handler -900"), std::string::npos) << sent[0];
}

// The state is connected, so an answer of 2 comes from the arguments and not from a missing link,
// which would answer 1. The empty log at the end shows that they were refused before anything was
// sent.
TEST_F(ViewerLink, InputOutsideTheInterfaceAnswersTwoAndSendsNothing)
{
    Start("");
    const int color[3] = {1, 2, 3};
    EXPECT_EQ(qv_viewer_loadmodel(state_, nullptr, nullptr, 0), 2);
    // A count of 2 without an id array. The next call has a negative count, which is refused even
    // though a null array with a count of 0 is accepted.
    EXPECT_EQ(qv_viewer_hlelems(state_, color, nullptr, 2, 0, 0), 2);
    EXPECT_EQ(qv_viewer_removehlelems(state_, nullptr, -1), 2);
    EXPECT_EQ(qv_viewer_setviewdir(state_, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(qv_viewer_startsec(state_, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(qv_viewer_hltext(state_, color, nullptr, "t", 1, 1, 0), 2);
    EXPECT_EQ(qv_viewer_playscriptasync(state_, nullptr), 2);
    EXPECT_TRUE(Lines("recv").empty());
}

// What the host answers to each command the viewer sends, seen from the viewer.
TEST_F(ViewerLink, HostAnswersTheViewersCommands)
{
    // One load triggers all eight commands, and the viewer logs them in this order, which the list
    // of expected lines relies on.
    Start("send-on LoadModel NotifyReady\n"
          "send-on LoadModel NotifyReady Hwnd int64 5\n"
          "send-on LoadModel SelectRelated ElemIDs strings\n"
          "send-on LoadModel Terminate\n"
          "send-on LoadModel ClearDocument\n"
          "send-on LoadModel NoSuchCommand\n"
          "send-on LoadModel IsModelLoaded\n"
          "send-on LoadModel ExportCheckResults KvrPath string r.kvr\n");
    // ClearDocument and IsModelLoaded are left without a callback, so both must answer -900.
    // NoSuchCommand answers handler 0 instead, so an unknown command is told apart from a known
    // one without a callback.
    qv_console_onnotifyready(state_, OnNotifyReady);
    qv_console_onselrelated(state_, OnSelectRelated);
    qv_console_onterminate(state_, OnTerminateFails);
    qv_console_onexportcheckresults(state_, OnExportCheckResults);
    EXPECT_EQ(qv_viewer_loadmodel(state_, "a.tqx", nullptr, 1), 0);
    const auto sent = Lines("sent ");
    // Each entry is the beginning of a line, not the whole of it. The last one stops at the
    // opening quote of DataVersion; the 1024 letters that follow are checked separately.
    const char* const expected[] = {
        "sent NotifyReady {} -> rc 0 handler 0",
        "sent NotifyReady {Hwnd: Int64 5} -> rc 1",  // refused before any callback
        "sent SelectRelated {ElemIDs: Array []} -> rc 0 handler 0",
        "sent Terminate {} -> rc 0 handler 1",
        "sent ClearDocument {} -> rc 0 handler -900",
        "sent NoSuchCommand {} -> rc 0 handler 0",
        "sent IsModelLoaded {} -> rc 0 handler -900",
        "sent ExportCheckResults {KvrPath: String \"r.kvr\"} -> rc 0 handler 0 {DataVersion: String \"",
    };
    // Must be an ASSERT: the loop below indexes the expected lines by the position of the sent
    // ones.
    ASSERT_EQ(sent.size(), std::size(expected));
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].compare(0, std::strlen(expected[i]), expected[i]), 0) << sent[i];
    }
    EXPECT_NE(sent.back().find(std::string(1024, 'v') + "\", Timestamp: String \"\"}"), std::string::npos)
        << "the unterminated buffer is read to its end and no further";
    // The empty id list did reach the callback, which answered 0, but with a count of 0, so
    // nothing was recorded.
    EXPECT_EQ(g_seen.selected.size(), 0u);
}

TEST_F(ViewerLink, TextOutputsFitOnlyWithTheirNul)
{
    Start("result GetCurrentDataInfo ComponentName string abc\n"
          "result GetCurrentDataInfo DataVersion string v12345\n"
          "result GetViewerType ViewerType string Stand-in\n");
    char name[8];
    char version[8];
    // One size applies to both buffers. "abc" needs 4 bytes with its terminator and fits; "v12345"
    // needs 7, so the call answers 3 and that text comes back empty.
    EXPECT_EQ(qv_viewer_getdatainfo(state_, 4, name, version), 3);
    EXPECT_STREQ(name, "abc") << "delivered even though the other text did not fit";
    EXPECT_STREQ(version, "");
    EXPECT_EQ(qv_viewer_getdatainfo(state_, 7, name, version), 0);
    EXPECT_STREQ(version, "v12345");
    // Null outputs are allowed and mean that the caller does not want the text.
    EXPECT_EQ(qv_viewer_getdatainfo(state_, 7, nullptr, nullptr), 0);
    char type[9];
    EXPECT_EQ(qv_viewer_getviewertype(state_, sizeof(type), type), 0);
    EXPECT_STREQ(type, "Stand-in");
    EXPECT_EQ(qv_viewer_getviewertype(state_, 8, type), 3);
    EXPECT_STREQ(type, "");
}

// Two failures differ in what they leave behind: a result missing from the answer gives 2 and
// keeps the old output, a text too long for the buffer gives 3 and empties it.
TEST_F(ViewerLink, MissingResultIsAFailureAndLeavesOutputAlone)
{
    Start("result IsModelLoaded Loaded bool true\n"
          "result GetProperty Value string abc\n");
    int loaded = 0;
    EXPECT_EQ(qv_viewer_ismodelloaded(state_, &loaded), 0);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(qv_viewer_ismodelloaded(state_, nullptr), 0);
    int stop = 42;
    EXPECT_EQ(qv_viewer_notifybeforechecking(state_, &stop), 2) << "no \"Stop\" in the answer";
    EXPECT_EQ(stop, 42);
    char value[4] = "old";
    // The script defines no result for this command, so "old" must survive.
    EXPECT_EQ(qv_viewer_getfromstorage(state_, "k", sizeof(value), value), 2);
    EXPECT_STREQ(value, "old");
    EXPECT_EQ(qv_viewer_getproperty(state_, "k", 4, value), 0);
    EXPECT_STREQ(value, "abc");
    // "abc" needs 4 bytes and 3 are offered.
    EXPECT_EQ(qv_viewer_getproperty(state_, "k", 3, value), 3);
    EXPECT_EQ(value[0], '\0');
}

TEST_F(ViewerLink, ViewGettersCopyOutOnlyAfterSuccess)
{
    Start("result GetSection Active bool true\n"
          "result GetSection Position point 1,2,3\n"
          "result GetSection Normal point 0,0,1\n"
          "result GetSection RotateAxis point 0,1,0\n"
          "result GetModelviewProjectionMatrix ModelView matrix 2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1\n"
          "result CaptureView Camera matrix 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\n"
          "reply SetCamera -999 -999 0\n");
    int active = 0;
    double position[3] = {};
    // Outputs can be null one by one; the call below passes null for all four and still succeeds.
    EXPECT_EQ(qv_viewer_getsec(state_, &active, position, nullptr, nullptr), 0);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(position[2], 3.0);
    EXPECT_EQ(qv_viewer_getsec(state_, nullptr, nullptr, nullptr, nullptr), 0);

    double view[16] = {};
    double projection[16] = {};
    // A marker: ModelView is in the answer and Projection is not, so a getter that copied each
    // matrix as it found it would overwrite the 42 before failing.
    view[0] = 42;
    EXPECT_EQ(qv_viewer_getmodelviewproj(state_, view, projection), 2) << "no \"Projection\"";
    EXPECT_EQ(view[0], 42.0) << "neither matrix is written";

    double camera[16] = {};
    EXPECT_EQ(qv_viewer_captview(state_, "C:\\shot.png", camera, 640, 480), 0);
    EXPECT_EQ(camera[15], 16.0);
    const auto captures = Lines("recv CaptureView");
    ASSERT_EQ(captures.size(), 1u);
    // The logged parameters stand in alphabetical order, not in the order of the arguments: Height
    // comes before Width although the call passes 640 first.
    EXPECT_NE(captures[0].find("{Height: Int32 480, ImgPath: String \"C:\\shot.png\", Width: Int32 640}"),
              std::string::npos)
        << captures[0];

    // Answers -999, -999 and 0 give three sends for one call, as with LoadModel.
    EXPECT_EQ(qv_viewer_setcamera(state_, camera), 0);
    EXPECT_EQ(Lines("recv SetCamera").size(), 3u) << "resent while the viewer answers -999";
}

TEST_F(ViewerLink, AsyncLoadCompletesOnceThroughTheCallback)
{
    // The viewer answers 7, a failure. The callback takes no argument and has to run all the same,
    // because it reports that the load is over, not that it worked.
    Start("reply LoadModel 7\n");
    qv_viewer_onmodelloadedasync(state_, OnModelLoaded);
    EXPECT_EQ(qv_viewer_loadmodelasync(state_, "a.tqx", nullptr, 0), 0);
    EXPECT_TRUE(PumpUntil([] { return g_seen.modelLoaded == 1; }, 10000));
    // The viewer answers in order: a second completion of the load would
    // arrive before the script's, which must arrive.
    qv_viewer_onplayscriptfinished(state_, OnScriptFinished);
    EXPECT_EQ(qv_viewer_playscriptasync(state_, "marker"), 0);
    EXPECT_TRUE(PumpUntil([] { return g_seen.scriptFinished == 1; }, 10000));
    EXPECT_EQ(g_seen.modelLoaded, 1) << "runs once, also after the viewer reported a failure";
    EXPECT_EQ(Lines("recv LoadModel").size(), 1u) << "never resent";
}

TEST_F(ViewerLink, ScriptTravelsAsBytesWithOneZero)
{
    Start("");
    qv_viewer_onplayscriptfinished(state_, OnScriptFinished);
    EXPECT_EQ(qv_viewer_playscriptasync(state_, "view.fit()"), 0);
    EXPECT_EQ(qv_viewer_playscriptasync(state_, ""), 0);
    EXPECT_TRUE(PumpUntil([] { return g_seen.scriptFinished == 2; }, 10000));
    const auto plays = Lines("recv PlayScript");
    ASSERT_EQ(plays.size(), 2u);
    // "view.fit()" has 10 bytes and one terminating zero makes 11. The empty script below is still
    // sent, as the zero alone.
    EXPECT_NE(plays[0].find("PlayScriptUtf8: Blob <11 bytes>"), std::string::npos) << plays[0];
    EXPECT_NE(plays[1].find("PlayScriptUtf8: Blob <1 bytes>"), std::string::npos) << plays[1];
}

TEST_F(ViewerLink, AsyncCameraIsSentOnceAndNeverResent)
{
    Start("reply SetCamera -999\n");
    EXPECT_EQ(qv_viewer_setcameraasync(state_, nullptr), 0);
    // The quiet period may begin only after the viewer has logged the first command; otherwise a
    // slow first delivery could hide a resend.
    EXPECT_TRUE(PumpUntil([&] { return Lines("recv SetCamera").size() == 1; }, 10000));
    // A resend would follow the -999 within 500 ms; the quiet period is longer.
    PumpFor(700);
    // Positive control: the link still carries commands, and the log is read.
    EXPECT_EQ(qv_viewer_playscriptasync(state_, "marker"), 0);
    EXPECT_TRUE(PumpUntil([&] { return Lines("recv PlayScript").size() == 1; }, 10000));
    EXPECT_EQ(Lines("recv SetCamera").size(), 1u);
}

// Position and the other outputs are passed as null, yet the missing RotateAxis fails the call:
// the answer has to be complete whatever the caller asked for.
TEST_F(ViewerLink, SectionNeedsAllFourResults)
{
    Start("result GetSection Active bool true\n"
          "result GetSection Position point 1,2,3\n"
          "result GetSection Normal point 0,0,1\n");
    int active = 7;
    EXPECT_EQ(qv_viewer_getsec(state_, &active, nullptr, nullptr, nullptr), 2) << "no \"RotateAxis\"";
    EXPECT_EQ(active, 7);
}

// One row of the table below: a call that must succeed and the text it must leave in the viewer's
// log. The lambdas capture nothing, which is what allows them to be stored as plain function
// pointers.
struct SentCase {
    const char* name;
    int (*call)(qv_state_* state);
    const char* expectedLine;  // a fragment of the stand-in's recv line
};

class ViewerLinkSends : public ViewerLink, public ::testing::WithParamInterface<SentCase> {};

TEST_P(ViewerLinkSends, ParametersArriveAsPacked)
{
    Start("");
    // A non-zero answer would mean that the viewer refused the command or never got it, so the
    // search in the log is only meaningful together with this check.
    EXPECT_EQ(GetParam().call(state_), 0);
    const std::string want = GetParam().expectedLine;
    const auto log = Log();
    const bool found = std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line.find(want) != std::string::npos;
    });
    // Prints the whole log on failure, since a fragment that is not found says nothing about what
    // arrived instead.
    EXPECT_TRUE(found) << "wanted: " << want << "\nlog:\n" << testing::PrintToString(log);
}

const int kRed[3] = {255, 0, 0};

// Several rows leave out the "recv" part and match the parameters only. In the umlaut row the
// literal is split before "cke", because a "c" directly after \xBC would be read as another hex
// digit.
const SentCase kSentCases[] = {
    {"HighlightEmptyIdsContourTrue",
     [](qv_state_* s) { return qv_viewer_hlelems(s, kRed, nullptr, 0, 7, 0); },
     "recv AppendHighlightElements {Color: Array [255, 0, 0], Contour: Bool true, "
     "ElemIDs: Array [], Zoomable: Bool false}"},
    {"ZoomMagnification", [](qv_state_* s) { return qv_viewer_zoomtohl(s, 1.5); },
     "recv ZoomToHighlighted {Magnification: Double 1.5}"},
    {"CameraNullIsIdentity", [](qv_state_* s) { return qv_viewer_setcamera(s, nullptr); },
     "recv SetCamera {Camera: Matrix4 [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}"},
    {"SectionStateNullColours",
     [](qv_state_* s) { return qv_viewer_setsecstate(s, 5, 0, 1, 0, 0, nullptr, nullptr, 3); },
     "CapColor: Array [], IntersectionLineColor: Array []"},
    {"StorageEmptyValue", [](qv_state_* s) { return qv_viewer_settostorage(s, "key", ""); },
     "recv WriteValueToPrivateStorage {Key: String \"key\", Value: String \"\"}"},
    {"ShowWindowTwoIsTrue", [](qv_state_* s) { return qv_viewer_showwindow(s, 2); },
     "recv SetWindowVisibility {Visible: Bool true}"},
    {"PointsWithoutTextsSendEmptyTexts",
     [](qv_state_* s) {
         // One point with null texts: the viewer gets a list with one empty text for the point,
         // not an empty list.
         const double p[3] = {1, 2, 3};
         const double* points[1] = {p};
         const int* colors[1] = {kRed};
         return qv_viewer_hlpoints(s, colors, points, 1, nullptr, 1);
     },
     "Texts: Array [\"\"]"},
    {"PolylinesNoneSendEmptyColors",
     [](qv_state_* s) { return qv_viewer_hlpolylines(s, nullptr, nullptr, nullptr, 0, 1, 0); },
     "{Colors: Array [], PointsList: Array [], Width: Int32 1, Zoomable: Bool false}"},
    {"PolylinesOneSendsColor",
     [](qv_state_* s) {
         // A single line sends its colour under "Color" as one flat triple. With none or with two
         // lines the key is "Colors" and holds a list, as the rows before and after show.
         const double p[3] = {1, 2, 3};
         const double* line[1] = {p};
         const double* const* lines[1] = {line};
         const int counts[1] = {1};
         const int* colors[1] = {kRed};
         return qv_viewer_hlpolylines(s, colors, lines, counts, 1, 2, 1);
     },
     "{Color: Array [255, 0, 0], PointsList: Array [[(1, 2, 3)]], Width: Int32 2, Zoomable: Bool true}"},
    {"PolylinesTwoSendColors",
     [](qv_state_* s) {
         const double p[3] = {1, 2, 3};
         const double* line[1] = {p};
         const double* const* lines[2] = {line, line};
         // The second line has a count of 0 and must arrive as an empty list, even though its
         // pointer leads to a valid point.
         const int counts[2] = {1, 0};
         const int* colors[2] = {kRed, kRed};
         return qv_viewer_hlpolylines(s, colors, lines, counts, 2, 2, 1);
     },
     "{Colors: Array [[255, 0, 0], [255, 0, 0]], PointsList: Array [[(1, 2, 3)], []]"},
    {"PolygonCountZeroStillSends",
     [](qv_state_* s) { return qv_viewer_hlpolygon(s, nullptr, nullptr, 0, nullptr, 0, nullptr, 0); },
     "recv AppendHighlightPolygon {Colors: Array [], PointIndices: Array [], Points: Array [], Texts: Array []"},
    {"UmlautsArriveUnchanged",
     [](qv_state_* s) { return qv_viewer_notifymodelloaded(s, "Br\xC3\xBC" "cke", "7"); },
     "PartName: String \"Br\xC3\xBC" "cke\""},
};

// The name of each row becomes part of the test's name, so it must be unique in the table and
// consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(Exports, ViewerLinkSends, ::testing::ValuesIn(kSentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One text through the link: what the host sends, what the viewer then logs,
// the UTF-16 that the viewer answers and sends, and what the host gets of it.
struct TextCase {
    // The fields follow the text's way: sent by the host, logged by the viewer, answered as
    // UTF-16, received by the host. For valid text all four mean the same characters; for
    // malformed text they differ.
    const char* name;
    std::string sent;
    std::string logged;
    std::wstring answered;
    std::string received;
};

// GoogleTest picks this up to print the parameter. Without it, a failure would show the struct as
// raw bytes.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

// Writes each UTF-16 unit as four hex digits, separated by commas, so "A" followed by U+FFFD
// becomes "0041,FFFD". The script stays plain ASCII and can also carry an unpaired surrogate,
// which has no valid UTF-8 form.
std::string Units(const std::wstring& text)
{
    std::string units;
    // Room for a comma, four digits and the terminator, which is 6 bytes.
    char unit[8];
    for (const wchar_t c : text) {
        std::snprintf(unit, sizeof unit, "%s%04X", units.empty() ? "" : ",", static_cast<unsigned>(c));
        units += unit;
    }
    return units;
}

struct TextState {
    std::vector<std::string> selected;
    std::vector<std::string> warnings;
};
// SetUp does not touch this global, so the test that uses it resets it itself.
TextState g_texts;

int RecordSelected(const char** ids, int count)
{
    for (int i = 0; i < count; ++i) {
        g_texts.selected.push_back(ids[i]);
    }
    return 0;
}

int RecordWarning(const char* message)
{
    g_texts.warnings.push_back(message);
    return 0;
}

class ViewerLinkTexts : public ViewerLink, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ViewerLinkTexts, ArriveUnchangedBothWays)
{
    const TextCase& c = GetParam();
    g_texts = TextState();
    const std::string units = Units(c.answered);
    // The same units come back in four ways: two results read through output buffers, one text in
    // a list, and one single text. The 0078 is "x"; as a second list entry it shows that the list
    // is split correctly, even when the first text is empty.
    Start("result ReadValueFromPrivateStorage Value utf16 " + units + "\n" +
          "result GetViewerType ViewerType utf16 " + units + "\n" +
          "send-on WriteValueToPrivateStorage SelectRelated ElemIDs utf16s " + units + "|0078\n" +
          "send-on WriteValueToPrivateStorage NotifyWarning Message utf16 " + units + "\n");
    qv_console_onselrelated(state_, RecordSelected);
    qv_console_onnotifywarning(state_, RecordWarning);

    // This one call covers the way to the viewer and also triggers both commands sent back, so the
    // two callbacks are registered before it.
    EXPECT_EQ(qv_viewer_settostorage(state_, "k", c.sent.c_str()), 0);
    const auto writes = Lines("recv WriteValueToPrivateStorage");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NE(writes[0].find("{Key: String \"k\", Value: String \"" + c.logged + "\"}"),
              std::string::npos)
        << writes[0];
    EXPECT_EQ(g_texts.selected, (std::vector<std::string>{c.received, "x"}));
    EXPECT_EQ(g_texts.warnings, (std::vector<std::string>{c.received}));

    // Filled with "old" so that the empty text counts as delivered only if the buffer was really
    // overwritten.
    char value[64] = "old";
    EXPECT_EQ(qv_viewer_getfromstorage(state_, "k", sizeof value, value), 0);
    EXPECT_EQ(std::string(value), c.received);
    char type[64] = "old";
    EXPECT_EQ(qv_viewer_getviewertype(state_, sizeof type, type), 0);
    EXPECT_EQ(std::string(type), c.received);
}

// Malformed bytes become U+FFFD instead of failing the call. The truncated \xE4\xB8 gives one
// replacement, the overlong \xC0\xAF gives two. The unpaired surrogate can only start at the
// viewer, so its row sends a plain "AB". There L"B" is a separate literal because B is a hex digit
// and would join \xD800.
const TextCase kTextCases[] = {
    {"Empty", "", "", L"", ""},
    {"Ascii", "Deck 7", "Deck 7", L"Deck 7", "Deck 7"},
    {"Umlauts", "Br\xC3\xBC" "cke \xC3\xA4\xC3\xB6\xC3\x9F", "Br\xC3\xBC" "cke \xC3\xA4\xC3\xB6\xC3\x9F",
     L"Br\u00FCcke \u00E4\u00F6\u00DF", "Br\xC3\xBC" "cke \xC3\xA4\xC3\xB6\xC3\x9F"},
    {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587",
     "\xE4\xB8\xAD\xE6\x96\x87"},
    {"Emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    {"Mix", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",
     L"caf\u00E9 \u4E2D \xD83D\xDE00", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
    {"LoneContinuation", "a\x80z", "a\xEF\xBF\xBDz", L"a\xFFFDz", "a\xEF\xBF\xBDz"},
    {"Truncated", "\xE4\xB8z", "\xEF\xBF\xBDz", L"\xFFFDz", "\xEF\xBF\xBDz"},
    {"Overlong", "\xC0\xAF!", "\xEF\xBF\xBD\xEF\xBF\xBD!", L"\xFFFD\xFFFD!",
     "\xEF\xBF\xBD\xEF\xBF\xBD!"},
    {"UnpairedSurrogateFromTheViewer", "AB", "AB", std::wstring(L"A\xD800") + L"B",
     "A\xEF\xBF\xBD" "B"},
};

INSTANTIATE_TEST_SUITE_P(Utf8, ViewerLinkTexts, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerLink, HighlightFilesWithChineseNamesOpen)
{
    Start("");
    const std::wstring dir = TempDir();
    const std::wstring colors = dir + L"\u989c\u8272.json";
    const std::wstring points = dir + L"\u70b9.json";
    const std::wstring numbers = dir + L"\u6570.json";
    WriteFile(colors, "[[255, 0, 0]]");
    WriteFile(points, "[[1.5, 2, 3]]");
    // The nested [2] is skipped and not treated as an error, which leaves the five texts checked
    // at the end.
    WriteFile(numbers, "[1, [2], 3.5, 4, 5, 6]");
    // The reverse of Widen: the measured length includes the terminator, which the resize removes.
    auto utf8 = [](const std::wstring& w) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string s(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
        s.resize(static_cast<size_t>(n - 1));
        return s;
    };
    EXPECT_EQ(qv_viewer_hlpoints_f(state_, utf8(colors).c_str(), utf8(points).c_str(),
                                   utf8(numbers).c_str(), 1),
              0);
    // The code names the file that failed: 2 for colours, 3 for points, 4 for numbers. Null
    // colours count as a failed colours file.
    EXPECT_EQ(qv_viewer_hlpoints_f(state_, "missing.json", utf8(points).c_str(), nullptr, 1), 2);
    EXPECT_EQ(qv_viewer_hlpoints_f(state_, utf8(colors).c_str(), "missing.json", nullptr, 1), 3);
    EXPECT_EQ(qv_viewer_hlpoints_f(state_, utf8(colors).c_str(), utf8(points).c_str(), "missing.json", 1), 4);
    EXPECT_EQ(qv_viewer_hlpoints_f(state_, nullptr, utf8(points).c_str(), nullptr, 1), 2);
    DeleteFileW(colors.c_str());
    DeleteFileW(points.c_str());
    DeleteFileW(numbers.c_str());
    const auto sent = Lines("recv AppendHighlightPoints");
    // Only the first call had three readable files; the four others must not have sent anything.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("Texts: Array [\"1.000000\", \"3.500000\", \"4.000000\", \"5.000000\", "
                           "\"6.000000\"]"),
              std::string::npos)
        << "one text a number, whatever the number of points: " << sent[0];
}

// The files of one highlight, removed again when the test ends.
class HighlightFiles {
public:
    // The tag becomes part of the file names. Callers add the viewer id, which differs from test
    // to test, so two tests do not share files.
    explicit HighlightFiles(const std::string& tag, const std::string& numbers = "[1.5, -2.25]")
        : dir_(TempDir())
    {
        colors_ = Write(tag + "_colors.json", "[[255, 0, 0]]");
        points_ = Write(tag + "_points.json", "[[1.5, 2, 3]]");
        // A polygon file holds two lists: first the points, then the indices into them.
        polygon_ = Write(tag + "_polygon.json", "[[[0, 0, 0], [1, 0, 0], [1, 1, 0]], [0, 1, 2]]");
        numbers_ = Write(tag + "_numbers.json", numbers);
    }
    ~HighlightFiles()
    {
        for (const std::string& path : {colors_, points_, polygon_, numbers_}) {
            DeleteFileW(Widen(path).c_str());
        }
    }

    // This pointer and the three below stay valid as long as the object lives, because the paths
    // do not change after construction.
    const char* Colors() const { return colors_.c_str(); }
    const char* Points() const { return points_.c_str(); }
    const char* Polygon() const { return polygon_.c_str(); }
    const char* Numbers() const { return numbers_.c_str(); }

private:
    std::string Write(const std::string& name, const std::string& json)
    {
        const std::string path = std::string(dir_.begin(), dir_.end()) + name;
        WriteFile(Widen(path), json);
        return path;
    }

    std::wstring dir_;
    std::string colors_;
    std::string points_;
    std::string polygon_;
    std::string numbers_;
};

// Restores the "C" locale, also when an assertion ends the test early.
struct GermanLocale {
    // Records whether the locale could be set, so the test can stop with a clear failure on a
    // system that does not have it.
    GermanLocale() : set(std::setlocale(LC_ALL, "German") != nullptr) {}
    ~GermanLocale() { std::setlocale(LC_ALL, "C"); }
    bool set;
};

TEST_F(ViewerLink, NumberTextsIgnoreTheHostsLocale)
{
    Start("");
    HighlightFiles files("qv_locale_" + viewerId_);
    GermanLocale german;
    ASSERT_TRUE(german.set);
    char probe[16];
    // Proves that the locale is in force: formatting 1.5 must give a comma. If it still gave a
    // point, the check at the end would pass without testing anything.
    std::snprintf(probe, sizeof probe, "%f", 1.5);
    ASSERT_STREQ(probe, "1,500000") << "the host's own formatting follows its locale";
    EXPECT_EQ(qv_viewer_hlpoints_f(state_, files.Colors(), files.Points(), files.Numbers(), 0), 0);
    const auto sent = Lines("recv AppendHighlightPoints");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("Texts: Array [\"1.500000\", \"-2.250000\"]"), std::string::npos) << sent[0];
}

TEST_F(ViewerLink, PolygonFromFilesAnswersItsOwnCodes)
{
    // The two answers serve the first two calls: 0 is success, and 7 becomes the function's own
    // code 5, apart from 2 to 4 for the files.
    Start("reply AppendHighlightPolygon 0 7\n");
    HighlightFiles files("qv_polygon_" + viewerId_);
    EXPECT_EQ(qv_viewer_hlpolygon_f(state_, files.Colors(), files.Polygon(), files.Numbers(), 1), 0);
    EXPECT_EQ(qv_viewer_hlpolygon_f(state_, files.Colors(), files.Polygon(), nullptr, 0), 5)
        << "the viewer answered 7";
    EXPECT_EQ(qv_viewer_hlpolygon_f(state_, "missing.json", files.Polygon(), nullptr, 0), 2);
    EXPECT_EQ(qv_viewer_hlpolygon_f(state_, nullptr, files.Polygon(), nullptr, 0), 2);
    EXPECT_EQ(qv_viewer_hlpolygon_f(state_, files.Colors(), "missing.json", nullptr, 0), 3);
    EXPECT_EQ(qv_viewer_hlpolygon_f(state_, files.Colors(), files.Polygon(), "missing.json", 0), 4);
    const auto sent = Lines("recv AppendHighlightPolygon");
    ASSERT_EQ(sent.size(), 2u) << "only the calls whose files were all read send";
    EXPECT_NE(sent[0].find("{Colors: Array [[255, 0, 0]], PointIndices: Array [0, 1, 2], "
                           "Points: Array [(0, 0, 0), (1, 0, 0), (1, 1, 0)], "
                           "Texts: Array [\"1.500000\", \"-2.250000\"], Zoomable: Bool true}"),
              std::string::npos)
        << sent[0];
    // The second call passed null for the numbers file, which is allowed; each of the three points
    // then gets an empty text.
    EXPECT_NE(sent[1].find("Texts: Array [\"\", \"\", \"\"]"), std::string::npos) << sent[1];
}

// Each number is written as "%f" would: six digits after the point, rounded.
TEST_F(ViewerLink, NumbersFileTextsAreFixedWithSixDigits)
{
    Start("");
    // The values sit at the edges of the format. Minus zero keeps its sign, and 1e22 is written
    // out without an exponent. The double nearest to 5e-7 lies just below the half and rounds down
    // to 0.000000, while the one nearest to 2.0000005 lies just above and gives 2.000001.
    HighlightFiles files("qv_fixed_" + viewerId_,
                         "[-0.0, 5e-7, 1.5e-6, 123456789.1234567, 1e22, 2.0000005, -7.25]");
    EXPECT_EQ(qv_viewer_hlpoints_f(state_, files.Colors(), files.Points(), files.Numbers(), 0), 0);
    const auto sent = Lines("recv AppendHighlightPoints");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("Texts: Array [\"-0.000000\", \"0.000000\", \"0.000002\", "
                           "\"123456789.123457\", \"10000000000000000000000.000000\", "
                           "\"2.000001\", \"-7.250000\"]"),
              std::string::npos)
        << sent[0];
}

} // namespace
