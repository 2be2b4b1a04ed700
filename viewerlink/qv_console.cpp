#include "qv_console.h"

#include "qv_convert.h"

#include <vector>

namespace {

int FromHost(int callbackResult)
{
    return callbackResult != 0 ? 1 : 0;
}

const double* MatrixOrNull(const RVCMatrix4* matrix)
{
    return matrix != nullptr && matrix->valid ? matrix->m : nullptr;
}

// The host's output buffers: 1024 bytes, read only up to the first zero byte.
constexpr size_t kOutputBytes = 1024;

std::wstring FromHostBuffer(const std::vector<char>& buffer)
{
    size_t length = 0;
    while (length < buffer.size() && buffer[length] != '\0') {
        ++length;
    }
    return Utf8ToWide(std::string(buffer.data(), length).c_str());
}

} // namespace

qv_console_::qv_console_() : data_(new qv_console_data()) {}

qv_console_::~qv_console_() = default;

void qv_console_::SetAppId(const std::wstring& appId)
{
    data_->appId = appId;
}

std::wstring qv_console_::GetAppId()
{
    return data_->appId.empty() ? std::wstring(L"MoxConsole") : data_->appId;
}

int qv_console_::ClearDocument()
{
    return kNoCallback;
}

int qv_console_::SetNotificationMessage(const std::wstring&)
{
    return kNoCallback;
}

int qv_console_::SetWindowVisibility(bool visible)
{
    const auto callback = data_->onShowWindow.load();
    return callback == nullptr ? kNoCallback : FromHost(callback(visible ? 1 : 0));
}

int qv_console_::Terminate()
{
    const auto callback = data_->onTerminate.load();
    return callback == nullptr ? kNoCallback : FromHost(callback());
}

int qv_console_::IsModelLoaded(bool* loaded)
{
    const auto callback = data_->onIsModelLoaded.load();
    if (callback == nullptr) {
        return kNoCallback;
    }
    int value = 0;
    if (callback(&value) != 0) {
        return 1;
    }
    if (loaded != nullptr) {
        *loaded = value != 0;
    }
    return 0;
}

int qv_console_::LoadModel(const std::wstring& tqxPath, const RVCMatrix4* camera, bool force)
{
    const auto callback = data_->onLoadModel.load();
    if (callback == nullptr) {
        return kNoCallback;
    }
    const std::string path = WideToUtf8(tqxPath);
    return FromHost(callback(path.c_str(), MatrixOrNull(camera), force ? 1 : 0));
}

int qv_console_::SelectRelated(const std::vector<std::wstring>& elemIds)
{
    const auto callback = data_->onSelectRelated.load();
    if (callback == nullptr) {
        return kNoCallback;
    }
    if (elemIds.empty()) {
        return FromHost(callback(nullptr, 0));
    }
    const std::vector<std::string> texts = MakeUtf8List(elemIds);
    std::vector<const char*> pointers;
    pointers.reserve(texts.size());
    for (const std::string& text : texts) {
        pointers.push_back(text.c_str());
    }
    return FromHost(callback(pointers.data(), static_cast<int>(pointers.size())));
}

int qv_console_::SyncCamera(const RVCMatrix4& camera)
{
    const auto callback = data_->onSyncCamera.load();
    return callback == nullptr ? kNoCallback : FromHost(callback(MatrixOrNull(&camera)));
}

int qv_console_::NotifyReady(int hwnd)
{
    const auto callback = data_->onNotifyReady.load();
    return callback == nullptr ? kNoCallback : FromHost(callback(hwnd));
}

int qv_console_::NotifyTermination()
{
    const auto callback = data_->onNotifyTermination.load();
    return callback == nullptr ? kNoCallback : FromHost(callback());
}

int qv_console_::NotifyWarning(const std::wstring& message)
{
    const auto callback = data_->onNotifyWarning.load();
    if (callback == nullptr) {
        return kNoCallback;
    }
    const std::string text = WideToUtf8(message);
    return FromHost(callback(text.c_str()));
}

int qv_console_::ExportCheckResults(const std::wstring& kvrPath, std::wstring& dataVersion,
                                    std::wstring& timestamp)
{
    const auto callback = data_->onExportCheckResults.load();
    if (callback == nullptr) {
        return kNoCallback;
    }
    const std::string path = WideToUtf8(kvrPath);
    std::vector<char> version(kOutputBytes, '\0');
    std::vector<char> stamp(kOutputBytes, '\0');
    if (callback(path.c_str(), version.data(), stamp.data()) != 0) {
        return 1;
    }
    dataVersion = FromHostBuffer(version);
    timestamp = FromHostBuffer(stamp);
    return 0;
}
