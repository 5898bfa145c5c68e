/*
 * With an empty device tree, a support query answers false and the listing returns a fixed
 * message.
 */
#include <gtest/gtest.h>

#include <FeatureConfigStore.h>

#include "TestDevice.h"

TEST(Smoke, EmptyDeviceLoadsNothing) {
    fenktest::TestDevice device;
    android::FeatureConfigStore store;
    EXPECT_FALSE(store.hasFenkFeature("camera"));
    EXPECT_EQ(store.getAllFenkFeature(), "not exist mConfigMap");
}
