// Parameters that a received map must carry: a missing key, or a value of
// another kind, raises rvc::RVCException.
#pragma once

#include "RVCParam.h"

#include <cstdint>
#include <string>

inline constexpr const wchar_t* kRVCKeyCommand = L"$Command";

inline const RVCValue& Required(const RVCParamMap& map, const wchar_t* key)
{
    static const RVCValue none;
    return GetParam(map, key, none);
}

inline std::wstring RequiredString(const RVCParamMap& map, const wchar_t* key)
{
    return Required(map, key).GetString();
}

inline int32_t RequiredInt32(const RVCParamMap& map, const wchar_t* key)
{
    return Required(map, key).GetInt32();
}

inline int64_t RequiredInt64(const RVCParamMap& map, const wchar_t* key)
{
    return Required(map, key).GetInt64();
}

inline std::wstring CommandName(const RVCParamMap& params)
{
    return RequiredString(params, kRVCKeyCommand);
}
