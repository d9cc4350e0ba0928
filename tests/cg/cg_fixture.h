// A fresh code-generator memory, type table and label state per test.
#pragma once

#include <gtest/gtest.h>

#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/types.h"
#include "tests/cg/back_end_standin.h"
#include "tests/cg/fake_host.h"

// Rebuilds the code generator's global state around each test. SetUp drops leftover memory before
// initialising it, then fills the type table and label handles that live on top; TearDown releases
// user types and handle blocks first, while that memory still exists.
class CgFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_host::Reset();
        standin::ClearTrace();
        FiniCgMemory();
        InitCgMemory();
        InitTypeTable();
        InitBackHandles();
        SetDefaultTypeRecord(TY_NATIVE_INTEGER, TY_INT4);
        SetDefaultTypeRecord(TY_UNSIGNED, TY_UINT4);
        SetDefaultTypeRecord(TY_POINTER, TY_NEAR_POINTER);
        SetDefaultTypeRecord(TY_CODE_PTR, TY_NEAR_CODE_POINTER);
    }
    void TearDown() override {
        FreeUserTypes();
        FreeBackHandleBlocks();
        FiniCgMemory();
    }
    static std::vector<int> InternalErrors() { return fake_host::InternalErrors(); }
};
