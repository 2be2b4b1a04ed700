// Parameter maps handed to another process in unnamed file mappings: a uint32
// byte count, then the payload.
#pragma once

#include "Handles.h"
#include "RVCParam.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

// The protocol version that prefixes a discovery payload.
inline constexpr int32_t kRVCDiscoveryVersion = 100;

// Null when the mapping cannot be created or written.
HANDLE CreateDataMapping(uint32_t n, const uint8_t* bytes) noexcept;
HANDLE WriteMapToMapping(const RVCParamMap& map);
HANDLE WriteDiscoveryMapping(const RVCParamMap& map);

// The section of one kind of synchronous message to one peer, kept while the
// payload size repeats: each write hands out a new handle to it, so creating
// and viewing a section is paid once. Every section is exactly its envelope's
// size and each write fills the whole envelope, so the peer sees what a new
// mapping would hold. A section is kept only for sizes that arrive twice in a
// row, and only below 1 MiB.
class RVCKeptMapping {
public:
    // A handle for the peer to take with close-source; null when no mapping
    // can be made. Only once the peer has read the last one: a write replaces
    // what it holds.
    HANDLE Write(const RVCParamMap& map);
    // For a handle the peer may read later (a send that failed) or a peer
    // that changes: the next write makes a new section.
    void Drop() noexcept;

private:
    bool Keep(uint32_t envelope) noexcept;

    UniqueHandle section;
    UniqueView view;
    uint32_t keptEnvelope = 0;
    uint32_t missedEnvelope = 0;
};

// A peer's view is read only where its pages are committed and readable: a
// section it created with reserved pages would fault on the first read.
bool IsReadableRegion(const MEMORY_BASIC_INFORMATION& region) noexcept;
// Describes the region at an address as VirtualQuery does; false when it cannot.
using RVCRegionQuery = std::function<bool(const void* address, MEMORY_BASIC_INFORMATION& region)>;
// The bytes from the start of view that may be read: the readable regions of
// view's own allocation, in address order, walked until wanted bytes are
// covered or a region may not be read.
size_t ReadableViewBytes(const void* view, size_t wanted, const RVCRegionQuery& query);

// mapping is a handle value valid in the process that owns owner.
bool ReadMappingBytes(HWND owner, HANDLE mapping, bool closeSource,
                      std::vector<uint8_t>& out) noexcept;
// Empty when unreadable; a malformed structure raises rvc::RVCException.
RVCParamMap ReadMapFromMapping(HWND owner, HANDLE mapping, bool closeSource);
// The same, for a caller that keeps the owner's process open (PROCESS_DUP_HANDLE);
// the map is parsed straight out of the view.
RVCParamMap ReadMapFromProcess(HANDLE process, HANDLE mapping, bool closeSource);
// Closes a mapping handle inside process without reading it.
void CloseMappingInProcess(HANDLE process, HANDLE mapping) noexcept;
// The process of a window, opened for duplicating handles out of it; null on failure.
HANDLE OpenWindowProcess(HWND window) noexcept;
bool ReadDiscoveryMapping(HWND owner, HANDLE mapping, RVCParamMap& out);

// 0 when the call fails or the receiver hung.
LRESULT SendMessageWithTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                               bool infinite) noexcept;
