// Loads the transport's process-wide objects once per test program, as the DLL's
// load hook does for a host.
#pragma once

#include "RVCMessages.h"

#include <gtest/gtest.h>

class TransportEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(RVCTransportLoad()); }
    void TearDown() override { RVCTransportUnload(); }
};
