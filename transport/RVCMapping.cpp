#include "RVCMapping.h"

#include "Handles.h"

#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kLengthBytes = sizeof(uint32_t);
constexpr UINT kSendTimeoutMs = 5000;
constexpr UINT kInfiniteTimeoutMs = 2147483647;

HANDLE MappingFromBuffer(const std::vector<uint8_t>& buffer)
{
    if (buffer.size() > std::numeric_limits<uint32_t>::max() - kLengthBytes)
        return nullptr;
    return CreateDataMapping(static_cast<uint32_t>(buffer.size()), buffer.data());
}

// The real size of the view bounds what a peer's length field may claim.
size_t ViewSize(const void* view) noexcept
{
    MEMORY_BASIC_INFORMATION info = {};
    if (VirtualQuery(view, &info, sizeof(info)) != sizeof(info))
        return 0;
    return info.RegionSize;
}

} // namespace

HANDLE CreateDataMapping(uint32_t n, const uint8_t* bytes) noexcept
{
    if (n > std::numeric_limits<uint32_t>::max() - kLengthBytes)
        return nullptr;
    UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            n + kLengthBytes, nullptr));
    if (!mapping)
        return nullptr;
    UniqueView view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
    if (!view)
        return nullptr;
    auto* base = static_cast<uint8_t*>(view.get());
    std::memcpy(base, &n, kLengthBytes);
    if (n != 0)
        std::memcpy(base + kLengthBytes, bytes, n);
    view.reset();
    return mapping.release();
}

HANDLE WriteMapToMapping(const RVCParamMap& map)
{
    std::vector<uint8_t> buffer(ParamMapSize(map));
    uint8_t* cursor = buffer.data();
    WriteParamMap(map, cursor);
    return MappingFromBuffer(buffer);
}

HANDLE WriteDiscoveryMapping(const RVCParamMap& map)
{
    std::vector<uint8_t> buffer(sizeof(int32_t) + ParamMapSize(map));
    std::memcpy(buffer.data(), &kRVCDiscoveryVersion, sizeof(int32_t));
    uint8_t* cursor = buffer.data() + sizeof(int32_t);
    WriteParamMap(map, cursor);
    return MappingFromBuffer(buffer);
}

bool ReadMappingBytes(HWND owner, HANDLE mapping, bool closeSource,
                      std::vector<uint8_t>& out) noexcept
{
    out.clear();
    if (!owner || !mapping || !IsWindow(owner))
        return false;
    DWORD ownerProcessId = 0;
    GetWindowThreadProcessId(owner, &ownerProcessId);
    // Duplicating out of the owner needs no more than this right.
    UniqueHandle source(OpenProcess(PROCESS_DUP_HANDLE, FALSE, ownerProcessId));
    if (!source)
        return false;
    const DWORD options = closeSource ? DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS
                                      : DUPLICATE_SAME_ACCESS;
    UniqueHandle duplicate;
    if (!DuplicateHandle(source.get(), mapping, GetCurrentProcess(), duplicate.put(), 0, FALSE,
                         options))
        return false;
    UniqueView view(MapViewOfFile(duplicate.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view)
        return false;
    const size_t viewSize = ViewSize(view.get());
    if (viewSize < kLengthBytes)
        return false;
    const auto* base = static_cast<const uint8_t*>(view.get());
    uint32_t n = 0;
    std::memcpy(&n, base, kLengthBytes);
    if (n > viewSize - kLengthBytes)
        return false;
    try {
        out.assign(base + kLengthBytes, base + kLengthBytes + n);
    } catch (...) {
        out.clear();
        return false;
    }
    return true;
}

RVCParamMap ReadMapFromMapping(HWND owner, HANDLE mapping, bool closeSource)
{
    std::vector<uint8_t> bytes;
    RVCParamMap map;
    if (ReadMappingBytes(owner, mapping, closeSource, bytes))
        ReadParamMap(bytes.data(), bytes.size(), map);
    return map;
}

bool ReadDiscoveryMapping(HWND owner, HANDLE mapping, RVCParamMap& out)
{
    std::vector<uint8_t> bytes;
    if (!ReadMappingBytes(owner, mapping, false, bytes) || bytes.size() < sizeof(int32_t))
        return false;
    int32_t version = 0;
    std::memcpy(&version, bytes.data(), sizeof(int32_t));
    if (version != kRVCDiscoveryVersion)
        return false;
    return ReadParamMap(bytes.data() + sizeof(int32_t), bytes.size() - sizeof(int32_t), out);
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
