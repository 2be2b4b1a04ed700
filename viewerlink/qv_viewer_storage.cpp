// Private storage and property exports.
#include "qv_export.h"

namespace {

using Setter = int (RVCMoxViewerCommandInterface::*)(const std::wstring&, const std::wstring&);
using Getter = int (RVCMoxViewerCommandInterface::*)(const std::wstring&, std::wstring&);

int SendPair(qv_state_* state, Setter operation, const char* key, const char* text)
{
    return QvCommand(state, QvTest::Proxy, [&](qv_viewer_& viewer) {
        RVCMoxViewerCommandInterface& commands = viewer;
        return QvResult((commands.*operation)(Utf8ToWide(key), Utf8ToWide(text)));
    });
}

int ReadValue(qv_state_* state, Getter operation, const char* key, size_t len, char* value)
{
    return QvCommand(state, QvTest::Proxy, [&](qv_viewer_& viewer) {
        RVCMoxViewerCommandInterface& commands = viewer;
        std::wstring text;
        if ((commands.*operation)(Utf8ToWide(key), text) != 0) {
            return int{QV_FAILED};
        }
        return CopyOutText(text, value, len);
    });
}

} // namespace

extern "C" {

int qv_viewer_writetostorage(qv_state_* state, const char* key, const char* filePath)
{
    return SendPair(state, &RVCMoxViewerCommandInterface::WriteToPrivateStorage, key, filePath);
}

int qv_viewer_readfromstorage(qv_state_* state, const char* key, const char* filePath)
{
    return SendPair(state, &RVCMoxViewerCommandInterface::ReadFromPrivateStorage, key, filePath);
}

int qv_viewer_settostorage(qv_state_* state, const char* key, const char* value)
{
    return SendPair(state, &RVCMoxViewerCommandInterface::WriteValueToPrivateStorage, key, value);
}

int qv_viewer_getfromstorage(qv_state_* state, const char* key, size_t len, char* value)
{
    return ReadValue(state, &RVCMoxViewerCommandInterface::ReadValueFromPrivateStorage, key, len, value);
}

int qv_viewer_setproperty(qv_state_* state, const char* key, const char* value)
{
    return SendPair(state, &RVCMoxViewerCommandInterface::SetProperty, key, value);
}

int qv_viewer_getproperty(qv_state_* state, const char* key, size_t len, char* value)
{
    return ReadValue(state, &RVCMoxViewerCommandInterface::GetProperty, key, len, value);
}

} // extern "C"
