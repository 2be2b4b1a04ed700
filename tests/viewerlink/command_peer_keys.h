// The commands by which a test scripts command_peer and reads back what it received.
#pragma once

namespace command_peer {

// "Answer" (a map) and "ReturnCode" (Int32) are used for every later command.
inline constexpr const wchar_t* kScript = L"PeerScript";
inline constexpr const wchar_t* kAnswer = L"Answer";
inline constexpr const wchar_t* kReturnCode = L"ReturnCode";

// Answers "Received", an Array of the maps received since the last take, and
// the peer's counts of connect and disconnect notifications.
inline constexpr const wchar_t* kTake = L"PeerTake";
inline constexpr const wchar_t* kReceived = L"Received";
inline constexpr const wchar_t* kConnected = L"Connected";
inline constexpr const wchar_t* kDisconnected = L"Disconnected";

inline constexpr const wchar_t* kQuit = L"Quit";
// What a --goodbye peer sends while the other end disconnects.
inline constexpr const wchar_t* kGoodbye = L"Goodbye";

} // namespace command_peer
