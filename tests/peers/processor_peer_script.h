// Keys by which a test scripts what the processor peer's handler does with a
// command, and the keys it answers with.
#pragma once

namespace peer_script {

// Request keys.
inline constexpr const wchar_t* kReturnCode = L"ReturnCode";         // Int32 the handler returns
inline constexpr const wchar_t* kAddResults = L"AddResults";         // a map, copied into results
inline constexpr const wchar_t* kSendBack = L"SendBack";             // String: command sent back
inline constexpr const wchar_t* kSendBackAsync = L"SendBackAsync";   // Bool: send it asynchronously
inline constexpr const wchar_t* kSleepMs = L"SleepMs";               // Int32
inline constexpr const wchar_t* kThrow = L"Throw";                   // Bool
inline constexpr const wchar_t* kForgeCallback = L"ForgeCallback";   // Int64: posts a result
inline constexpr const wchar_t* kForgeUserData = L"ForgeUserData";   // Int64
inline constexpr const wchar_t* kMakeMapping = L"MakeMapping";       // a map, left in a mapping
inline constexpr const wchar_t* kCheckHandle = L"CheckHandle";       // Int64 handle value
inline constexpr const wchar_t* kReportLcfsId = L"ReportLcfsId";     // Bool
inline constexpr const wchar_t* kRawResult = L"RawResult";           // raw mode: the whole result

// Result keys.
inline constexpr const wchar_t* kSendBackCode = L"SendBackCode";
inline constexpr const wchar_t* kMapping = L"Mapping";
inline constexpr const wchar_t* kHandleValid = L"HandleValid";
inline constexpr const wchar_t* kLcfsId = L"LcfsId";
inline constexpr const wchar_t* kConnectedCount = L"ConnectedCount";
inline constexpr const wchar_t* kDisconnectedCount = L"DisconnectedCount";
inline constexpr const wchar_t* kReplyResults = L"ReplyResults";

// The command that ends the peer.
inline constexpr const wchar_t* kQuit = L"Quit";

// Exit codes other than the disconnect count of --once.
inline constexpr int kExitWatchdog = 90;
inline constexpr int kExitUsage = 91;

// --goodbye-probe: kExitProbe plus what the probe saw inside the goodbye of
// the processor it linked with.
inline constexpr int kExitProbe = 40;
inline constexpr int kProbeSearchLinked = 1;    // a window accepted its new search
inline constexpr int kProbeDyingAccepted = 2;   // the dying processor took its connect request
inline constexpr int kProbeWitnessAnswered = 4; // the --witness window answered the search (status 2)
inline constexpr int kProbeWitnessAccepted = 8; // the --witness window took its connect request
inline constexpr int kProbeRequestLeft = 16;    // its command's mapping was never released

} // namespace peer_script
