// The one large block kept for the next large Blob: at most one, released when
// the processor has been idle for a while and when it ends.
#include "RVCBlobCache.h"
#include "processor_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

::testing::Environment* const kTransport =
    ::testing::AddGlobalTestEnvironment(new TransportEnvironment);

constexpr int32_t kLargeBlob = 2 << 20;

RVCValue LargeBlob()
{
    const std::vector<uint8_t> bytes(kLargeBlob, 0x5A);
    return RVCValue(bytes.data(), kLargeBlob);
}

TEST(BlobCache, KeepsTheLastLargeBlockOnlyAndReusesIt)
{
    rvc::ReleaseBlobCache();
    {
        const RVCValue small(std::vector<uint8_t>(1000, 1).data(), 1000);
    }
    EXPECT_FALSE(rvc::BlobCacheHoldsBlock()) << "a small block is not kept";
    {
        const RVCValue first = LargeBlob();
        const RVCValue second = LargeBlob();
    }
    ASSERT_TRUE(rvc::BlobCacheHoldsBlock());
    // Two were freed, one was kept: the next large Blob takes it and none is left.
    {
        const RVCValue reused = LargeBlob();
        EXPECT_FALSE(rvc::BlobCacheHoldsBlock());
    }
    rvc::ReleaseBlobCache();
    EXPECT_FALSE(rvc::BlobCacheHoldsBlock());
}

TEST(BlobCache, ProcessorReleasesItWhenIdleAndWhenItEnds)
{
    rvc::ReleaseBlobCache();
    TestProcessor receiver;
    TestHandler handler;
    receiver.SetCommandHandler(&handler);
    ASSERT_TRUE(receiver.Init(UniqueAppId(L"BlobReceiver").c_str(), L"Any"));
    {
        TestProcessor sender;
        ASSERT_TRUE(sender.Init(UniqueAppId(L"BlobSender").c_str(), L"Any"));
        ASSERT_TRUE(sender.Connect(receiver.GetWindow()));
        RVCParamMap request = Command(L"Large");
        request[L"Data"] = LargeBlob();
        RVCParamMap results;
        int rc = -1;
        ASSERT_EQ(sender.SendCommandSync(request, results, &rc), RVC_PROCESSOR_OK);
        EXPECT_TRUE(rvc::BlobCacheHoldsBlock()) << "the received request's block is kept";
        EXPECT_TRUE(PumpUntil([] { return !rvc::BlobCacheHoldsBlock(); }, 5000))
            << "released once the receiver is idle";

        // Kept again, then released as the sender ends.
        { const RVCValue again = LargeBlob(); }
        ASSERT_TRUE(rvc::BlobCacheHoldsBlock());
    }
    EXPECT_FALSE(rvc::BlobCacheHoldsBlock());
}

} // namespace
