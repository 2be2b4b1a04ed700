// Keys that the pipe processor tests and their peer agree on.
#pragma once

namespace pipe_script {

// Copied into the results as "Echo"; "N" is copied as it is.
inline constexpr const wchar_t* kPayload = L"Payload";
inline constexpr const wchar_t* kEcho = L"Echo";
inline constexpr const wchar_t* kNumber = L"N";
inline constexpr const wchar_t* kSawType = L"SawType";
inline constexpr const wchar_t* kReturnCode = L"ReturnCode";
inline constexpr const wchar_t* kDisconnectedCount = L"Disconnected";
// The peer sends a command of this name back, sync unless kSendBackAsync is true,
// with kPayload "from-peer"; the code goes to kSendBackCode, the answer's Echo to kSendBackEcho.
inline constexpr const wchar_t* kSendBack = L"SendBack";
inline constexpr const wchar_t* kSendBackAsync = L"SendBackAsync";
inline constexpr const wchar_t* kSendBackCode = L"SendBackCode";
inline constexpr const wchar_t* kSendBackEcho = L"SendBackEcho";
inline constexpr const wchar_t* kFromPeer = L"from-peer";
// Every result carries the code of the peer's latest such send, -1 before any.
inline constexpr const wchar_t* kLastSendBackCode = L"LastSendBackCode";
// The peer ends the link itself, then searches for its target again.
inline constexpr const wchar_t* kDropAndRefind = L"DropAndRefind";
// The peer ends the link itself and, once it listens again, signals the named
// event given as kSignal.
inline constexpr const wchar_t* kDrop = L"Drop";
inline constexpr const wchar_t* kSignal = L"Signal";
// The peer's handler ends the link, then works this many ms more before it returns.
inline constexpr const wchar_t* kLeaveAndWorkMs = L"LeaveAndWorkMs";
inline constexpr const wchar_t* kQuit = L"Quit";

} // namespace pipe_script
