#include "RVCMapping.h"

#include "Handles.h"

#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kLengthBytes = sizeof(uint32_t);
constexpr UINT kSendTimeoutMs = 5000;
constexpr UINT kInfiniteTimeoutMs = 2147483647;
// Larger maps cost far more to copy than a new section costs to make.
constexpr size_t kKeptPayloadLimit = size_t{1} << 20;

HANDLE CreateSection(uint32_t envelope) noexcept
{
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, envelope, nullptr);
}

template <typename Fill>
void FillEnvelope(void* view, uint32_t n, Fill fill)
{
    auto* base = static_cast<uint8_t*>(view);
    std::memcpy(base, &n, kLengthBytes);
    fill(base + kLengthBytes);
}

// The envelope of n payload bytes, which fill writes straight into the view.
template <typename Fill>
HANDLE CreateFilledMapping(size_t n, Fill fill) noexcept
{
    if (n > std::numeric_limits<uint32_t>::max() - kLengthBytes)
        return nullptr;
    const auto length = static_cast<uint32_t>(n);
    UniqueHandle mapping(CreateSection(length + kLengthBytes));
    if (!mapping)
        return nullptr;
    UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    if (!view)
        return nullptr;
    FillEnvelope(view.get(), length, fill);
    view.reset();
    return mapping.release();
}

bool QueryRegion(const void* address, MEMORY_BASIC_INFORMATION& region) noexcept
{
    return VirtualQuery(address, &region, sizeof(region)) == sizeof(region);
}

// What a peer's length field may claim is bound by what can really be read.
size_t ViewSize(const void* view, size_t wanted)
{
    return ReadableViewBytes(view, wanted, QueryRegion);
}

UniqueHandle DuplicateOut(HANDLE process, HANDLE mapping, bool closeSource) noexcept
{
    UniqueHandle duplicate;
    if (!process || !mapping)
        return duplicate;
    const DWORD options = closeSource ? DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS
                                      : DUPLICATE_SAME_ACCESS;
    if (!DuplicateHandle(process, mapping, GetCurrentProcess(), duplicate.put(), 0, FALSE,
                         options))
        duplicate.reset();
    return duplicate;
}

// Hands the n payload bytes of the view to use while the view is mapped; false
// when the mapping is unreadable or its length field claims more than the view.
template <typename Use>
bool UsePayload(HANDLE process, HANDLE mapping, bool closeSource, Use use)
{
    const UniqueHandle duplicate = DuplicateOut(process, mapping, closeSource);
    if (!duplicate)
        return false;
    UniqueView view(MapViewOfFile(duplicate.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view)
        return false;
    size_t viewSize = ViewSize(view.get(), kLengthBytes);
    if (viewSize < kLengthBytes)
        return false;
    const auto* base = static_cast<const uint8_t*>(view.get());
    uint32_t n = 0;
    std::memcpy(&n, base, kLengthBytes);
    if (n > viewSize - kLengthBytes)
        viewSize = ViewSize(view.get(), size_t{n} + kLengthBytes);
    if (n > viewSize - kLengthBytes)
        return false;
    return use(base + kLengthBytes, n);
}

// The owner's process, or null when owner is not a usable window.
UniqueHandle OwnerProcess(HWND owner, HANDLE mapping) noexcept
{
    if (!owner || !mapping || !IsWindow(owner))
        return UniqueHandle();
    return UniqueHandle(OpenWindowProcess(owner));
}

} // namespace

HANDLE CreateDataMapping(uint32_t n, const uint8_t* bytes) noexcept
{
    return CreateFilledMapping(n, [&](uint8_t* payload) {
        if (n != 0)
            std::memcpy(payload, bytes, n);
    });
}

HANDLE WriteMapToMapping(const RVCParamMap& map)
{
    return CreateFilledMapping(ParamMapSize(map),
                               [&](uint8_t* payload) { WriteParamMap(map, payload); });
}

HANDLE WriteDiscoveryMapping(const RVCParamMap& map)
{
    return CreateFilledMapping(sizeof(int32_t) + ParamMapSize(map), [&](uint8_t* payload) {
        std::memcpy(payload, &kRVCDiscoveryVersion, sizeof(int32_t));
        payload += sizeof(int32_t);
        WriteParamMap(map, payload);
    });
}

HANDLE RVCKeptMapping::Write(const RVCParamMap& map)
{
    const size_t n = ParamMapSize(map);
    auto fill = [&](uint8_t* payload) { WriteParamMap(map, payload); };
    if (n >= kKeptPayloadLimit)
        return CreateFilledMapping(n, fill);
    const auto envelope = static_cast<uint32_t>(n + kLengthBytes);
    if (envelope != keptEnvelope && !Keep(envelope))
        return CreateFilledMapping(n, fill);
    missedEnvelope = 0;
    FillEnvelope(view.get(), static_cast<uint32_t>(n), fill);
    HANDLE handed = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), section.get(), GetCurrentProcess(), &handed, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return handed;
}

bool RVCKeptMapping::Keep(uint32_t envelope) noexcept
{
    // A size that misses once may be a one-off between repeats of the kept
    // one: that message gets a mapping of its own.
    if (envelope != missedEnvelope) {
        missedEnvelope = envelope;
        return false;
    }
    Drop();
    section.reset(CreateSection(envelope));
    if (section)
        view.reset(MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, 0));
    if (!view) {
        section.reset();
        return false;
    }
    keptEnvelope = envelope;
    return true;
}

void RVCKeptMapping::Drop() noexcept
{
    view.reset();
    section.reset();
    keptEnvelope = 0;
    missedEnvelope = 0;
}

bool IsReadableRegion(const MEMORY_BASIC_INFORMATION& region) noexcept
{
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                PAGE_EXECUTE_WRITECOPY;
    return region.State == MEM_COMMIT && (region.Protect & PAGE_GUARD) == 0 &&
           (region.Protect & kReadable) != 0;
}

size_t ReadableViewBytes(const void* view, size_t wanted, const RVCRegionQuery& query)
{
    const auto* start = static_cast<const uint8_t*>(view);
    const uint8_t* at = start;
    while (static_cast<size_t>(at - start) < wanted) {
        MEMORY_BASIC_INFORMATION region = {};
        // Past the view's own allocation lies memory the peer did not hand over.
        if (!query(at, region) || region.AllocationBase != view || !IsReadableRegion(region))
            break;
        const auto* next = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize;
        if (next <= at)
            break;
        at = next;
    }
    return static_cast<size_t>(at - start);
}

HANDLE OpenWindowProcess(HWND window) noexcept
{
    DWORD processId = 0;
    if (!GetWindowThreadProcessId(window, &processId))
        return nullptr;
    // Duplicating out of the owner needs no more than this right.
    return OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId);
}

bool ReadMappingBytes(HWND owner, HANDLE mapping, bool closeSource,
                      std::vector<uint8_t>& out) noexcept
{
    out.clear();
    const UniqueHandle process = OwnerProcess(owner, mapping);
    try {
        return UsePayload(process.get(), mapping, closeSource,
                          [&](const uint8_t* payload, uint32_t n) {
                              out.assign(payload, payload + n);
                              return true;
                          });
    } catch (...) {
        out.clear();
        return false;
    }
}

RVCParamMap ReadMapFromMapping(HWND owner, HANDLE mapping, bool closeSource)
{
    const UniqueHandle process = OwnerProcess(owner, mapping);
    return ReadMapFromProcess(process.get(), mapping, closeSource);
}

RVCParamMap ReadMapFromProcess(HANDLE process, HANDLE mapping, bool closeSource)
{
    RVCParamMap map;
    UsePayload(process, mapping, closeSource, [&](const uint8_t* payload, uint32_t n) {
        return ReadParamMap(payload, n, map);
    });
    return map;
}

void CloseMappingInProcess(HANDLE process, HANDLE mapping) noexcept
{
    DuplicateOut(process, mapping, true);
}

bool ReadDiscoveryMapping(HWND owner, HANDLE mapping, RVCParamMap& out)
{
    const UniqueHandle process = OwnerProcess(owner, mapping);
    return UsePayload(process.get(), mapping, false, [&](const uint8_t* payload, uint32_t n) {
        int32_t version = 0;
        if (n < sizeof(int32_t))
            return false;
        std::memcpy(&version, payload, sizeof(int32_t));
        return version == kRVCDiscoveryVersion &&
               ReadParamMap(payload + sizeof(int32_t), n - sizeof(int32_t), out);
    });
}

LRESULT SendMessageWithTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                               bool infinite) noexcept
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hwnd, message, wParam, lParam,
                             SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG,
                             infinite ? kInfiniteTimeoutMs : kSendTimeoutMs, &result))
        return 0;
    return static_cast<LRESULT>(result);
}
