#include "JsonFileReaders.h"

#include <cstdio>
#include <io.h>
#include <memory>

#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

#include "Handles.h"
#include "JsonFileHandlers.h"

namespace {

constexpr size_t kReadBufferSize = 65536;

struct CFileTraits {
    using pointer = FILE*;
    static pointer Empty() noexcept { return nullptr; }
    static void Close(pointer file) noexcept { std::fclose(file); }
};
using UniqueCFile = UniqueResource<CFileTraits>;

// One value, then the end of the file; an empty file is a parse error too.
template <class Handler>
bool ParseFile(const std::wstring& path, Handler& handler)
{
    UniqueCFile file(_wfopen(path.c_str(), L"rb"));
    if (!file) {
        return false;
    }
    // Owned for the call and refilled as the parser advances: any size streams through.
    std::unique_ptr<char[]> buffer(new char[kReadBufferSize]);
    rapidjson::FileReadStream stream(file.get(), buffer.get(), kReadBufferSize);
    const __int64 length = _filelengthi64(_fileno(file.get()));
    handler.progress.fileBytes = length > 0 ? static_cast<size_t>(length) : 0;
    handler.progress.bytesParsed = [&stream] { return stream.Tell(); };
    // The same documents and events as the default flags, but the nesting is kept on
    // the heap: a deeply nested file cannot overflow the calling thread's stack.
    rapidjson::Reader reader;
    return !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
}

} // namespace

bool ReadColorsFile(const std::wstring& path, std::vector<std::vector<int>>& colors)
{
    ColorsFileHandler handler;
    if (!ParseFile(path, handler)) {
        return false;
    }
    colors.swap(handler.colors);
    return true;
}

bool ReadPointsFile(const std::wstring& path, std::vector<RVCPoint3>& points)
{
    PointsFileHandler handler;
    if (!ParseFile(path, handler)) {
        return false;
    }
    points.swap(handler.points);
    return true;
}

bool ReadNumbersFile(const std::wstring& path, std::vector<double>& numbers)
{
    NumbersFileHandler handler;
    if (!ParseFile(path, handler)) {
        return false;
    }
    numbers.swap(handler.numbers);
    return true;
}

bool ReadPolygonFile(const std::wstring& path, std::vector<RVCPoint3>& points,
                     std::vector<int>& indices)
{
    PolygonFileHandler handler;
    if (!ParseFile(path, handler)) {
        return false;
    }
    points.swap(handler.points);
    indices.swap(handler.indices);
    return true;
}
