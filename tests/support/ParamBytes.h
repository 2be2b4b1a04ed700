// Parameter maps compared by their bytes on the wire.
#pragma once

#include "RVCParam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> Serialized(const RVCParamMap& map)
{
    std::vector<uint8_t> bytes(ParamMapSize(map));
    uint8_t* cursor = bytes.data();
    WriteParamMap(map, cursor);
    EXPECT_EQ(cursor, bytes.data() + bytes.size()) << "the writer and the size disagree";
    return bytes;
}
