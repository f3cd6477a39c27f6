#pragma once
// Creates the Qt application object once per test program, before the first test.

#include <gtest/gtest.h>

#include <memory>

template <typename App>
class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "velmora-test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<App>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<App> app_;
};
