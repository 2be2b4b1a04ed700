// Plays the viewer end of a link over the real window-message transport, so
// that a host can be run and tested without a viewer.
//
//   viewer_standin [--viewer-id ID] [--console-id ID] [--script FILE]
//                  [--log FILE] [--search] [--timeout-ms N] [--links N]
//
// --links N serves N links one after the other (default 1): after a link ends
// the stand-in waits to be found again.
// Every command from the host is answered as the script says and logged as one
// line (stdout, and the --log file), each line flushed before the stand-in
// answers, so a host may read the log while it waits. A received command is
// logged before the commands it triggers are sent.
//
// Exit codes: 0 the host disconnected or its window went away after the last link;
// 2 bad arguments or script; 3 --timeout-ms ran out; 4 the transport could not
// start, or an unexpected failure.
#include "RVCCommandHandler.h"
#include "RVCCommandProcessor.h"
#include "RVCMessages.h"
#include "standin_script.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitUsage = 2;
constexpr int kExitTimeout = 3;
constexpr int kExitFailure = 4;
constexpr DWORD kSearchRetryMs = 200;
// Posted to the own thread so the connect-time commands leave the connect first.
constexpr UINT kSendOnConnectMessage = WM_APP + 1;

struct Options {
    std::wstring viewerId = L"MoxViewer";
    std::wstring consoleId = L"MoxConsole";
    std::wstring scriptPath;
    std::wstring logPath;
    bool search = false;
    ULONGLONG timeoutMs = 60000;
    int links = 1;
};

struct FileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

class Log {
public:
    // Shared for reading, so a host can follow the log while the stand-in runs.
    bool Open(const std::wstring& path)
    {
        file_.reset(_wfsopen(path.c_str(), L"wb", _SH_DENYNO));
        return file_ != nullptr;
    }

    void Line(const std::string& text) const
    {
        const std::string line = text + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        if (file_) {
            std::fwrite(line.data(), 1, line.size(), file_.get());
            std::fflush(file_.get());
        }
    }

private:
    UniqueFile file_;
};

class StandinProcessor : public RVCCommandProcessor {
public:
    explicit StandinProcessor(const Log& log) : log_(log) {}
    int GetMethodVersion() override { return 100; }

    void OnConnected() override
    {
        linked = true;
        log_.Line("connected");
        PostThreadMessageW(GetCurrentThreadId(), kSendOnConnectMessage, 0, 0);
    }

    void OnDisconnected() override { EndLink(); }

    // A host whose window went away without a goodbye ends its link too.
    void CheckPeerGone()
    {
        if (linked && !IsConnected())
            EndLink();
    }

    // Links that ended, each counted once: a host may end one and start the
    // next while the stand-in waits inside a send of its own.
    int linksEnded = 0;

private:
    void EndLink()
    {
        if (!linked)
            return;
        linked = false;
        ++linksEnded;
        log_.Line("disconnected");
    }

    bool linked = false;
    const Log& log_;
};

class StandinHandler : public RVCCommandHandler {
public:
    StandinHandler(standin::Script& script, StandinProcessor& processor, const Log& log,
                   const std::wstring& viewerId)
        : script_(script), processor_(processor), log_(log), viewerId_(viewerId)
    {
    }

    // The stand-in answers everything from its script, so the dispatch
    // operations only give it a complete handler.
    std::wstring GetAppId() override { return viewerId_; }
    int ClearDocument() override { return 0; }
    int SetWindowVisibility(bool) override { return 0; }
    int Terminate() override { return 0; }
    int SetNotificationMessage(const std::wstring&) override { return 0; }

    int HandleCommand(const RVCParamMap& params, RVCParamMap& results) override
    {
        const std::wstring command = GetParam(params, kRVCKeyCommand, RVCValue()).GetString();
        const int code = script_.NextReply(command);
        if (code == 0) {
            const auto scripted = script_.results.find(command);
            if (scripted != script_.results.end())
                for (const auto& entry : scripted->second)
                    results[entry.first] = entry.second;
        }
        log_.Line(standin::FormatRecv(command, params, code));
        const auto sends = script_.sendOn.find(command);
        if (code == 0 && sends != script_.sendOn.end())
            SendAll(sends->second);
        return code;
    }

    void SendAll(const std::vector<standin::Send>& sends)
    {
        for (const standin::Send& send : sends) {
            RVCParamMap params = send.params;
            params[kRVCKeyCommand] = RVCValue(send.command);
            RVCParamMap results;
            int handlerCode = 0;
            const int rc = processor_.SendCommandSync(params, results, &handlerCode);
            log_.Line(standin::FormatSent(send.command, send.params, rc, handlerCode, results));
        }
    }

private:
    standin::Script& script_;
    StandinProcessor& processor_;
    const Log& log_;
    std::wstring viewerId_;
};

bool ParseOptions(Options& options)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return false;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const std::wstring arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == L"--search")
            options.search = true;
        else if (arg == L"--viewer-id" && hasValue)
            options.viewerId = argv[++i];
        else if (arg == L"--console-id" && hasValue)
            options.consoleId = argv[++i];
        else if (arg == L"--script" && hasValue)
            options.scriptPath = argv[++i];
        else if (arg == L"--log" && hasValue)
            options.logPath = argv[++i];
        else if (arg == L"--links" && hasValue)
            ok = (options.links = _wtoi(argv[++i])) > 0;
        else if (arg == L"--timeout-ms" && hasValue) {
            wchar_t* end = nullptr;
            options.timeoutMs = std::wcstoull(argv[++i], &end, 10);
            ok = *end == L'\0';
        } else
            ok = false;
    }
    LocalFree(argv);
    return ok && !options.viewerId.empty() && !options.consoleId.empty();
}

bool LoadScript(const std::wstring& path, standin::Script& script)
{
    if (path.empty())
        return true;
    UniqueFile file(_wfopen(path.c_str(), L"rb"));
    if (!file) {
        std::fprintf(stderr, "viewer_standin: cannot open the script\n");
        return false;
    }
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
        text.append(chunk, n);
    try {
        script = standin::ParseScript(text);
        return true;
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "viewer_standin: script %s\n", error.what());
        return false;
    }
}

void PumpOnce(StandinHandler& handler, standin::Script& script)
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.hwnd == nullptr && msg.message == kSendOnConnectMessage)
            handler.SendAll(script.sendOnConnect);
        else
            DispatchMessageW(&msg);
    }
}

int Run(const Options& options, standin::Script& script, const Log& log)
{
    const ULONGLONG start = GetTickCount64();
    StandinProcessor processor(log);
    StandinHandler handler(script, processor, log, options.viewerId);
    processor.SetCommandHandler(&handler);
    if (!processor.Init(options.viewerId.c_str(), options.consoleId.c_str()))
        return kExitFailure;
    bool searching = options.search;
    ULONGLONG nextSearch = start;
    while (processor.linksEnded < options.links) {
        const ULONGLONG now = GetTickCount64();
        if (now - start >= options.timeoutMs)
            return kExitTimeout;
        if (searching && now >= nextSearch) {
            searching = !processor.FindTargetApp(0, nullptr);
            nextSearch = GetTickCount64() + kSearchRetryMs;
        }
        PumpOnce(handler, script);
        processor.CheckPeerGone();
    }
    return kExitDone;
}

int Main()
{
    Options options;
    standin::Script script;
    Log log;
    if (!ParseOptions(options)) {
        std::fprintf(stderr, "usage: viewer_standin [--viewer-id ID] [--console-id ID] "
                             "[--script FILE] [--log FILE] [--search] [--timeout-ms N] [--links N]\n");
        return kExitUsage;
    }
    if (!LoadScript(options.scriptPath, script))
        return kExitUsage;
    if (!options.logPath.empty() && !log.Open(options.logPath)) {
        std::fprintf(stderr, "viewer_standin: cannot open the log\n");
        return kExitUsage;
    }
    if (!RVCTransportLoad())
        return kExitFailure;
    const int code = Run(options, script, log);
    RVCTransportUnload();
    return code;
}

} // namespace

int main()
{
    // UTF-8 bytes and bare line feeds, whatever the console's code page.
    _setmode(_fileno(stdout), _O_BINARY);
    try {
        return Main();
    } catch (...) {
        std::fprintf(stderr, "viewer_standin: unexpected failure\n");
        return kExitFailure;
    }
}
