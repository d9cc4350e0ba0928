// A fresh code-generator memory, type table and label state per test.
#pragma once

#include <gtest/gtest.h>

#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/types.h"
#include "tests/cg/back_end_standin.h"
#include "tests/cg/fake_host.h"

class CgFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_host::Reset();
    standin::ClearTrace();
    FiniCgMemory();
    InitCgMemory();
    InitTypeTable();
    InitBackHandles();
    SetDefaultTypeRecord(TY_INTEGER, TY_INT4);
    SetDefaultTypeRecord(TY_UNSIGNED, TY_UINT4);
    SetDefaultTypeRecord(TY_POINTER, TY_NEAR_POINTER);
    SetDefaultTypeRecord(TY_CODE_PTR, TY_NEAR_CODE_POINTER);
  }
  void TearDown() override {
    FreeUserTypes();
    FreeBackHandleBlocks();
    FiniCgMemory();
  }
  // Internal errors reported so far, in order.
  static std::vector<int> InternalErrors() {
    std::vector<int> numbers;
    for (const FakeMessage& m : fake_host::Messages()) {
      if (m.kind == 11) numbers.push_back(std::stoi(m.text));
    }
    return numbers;
  }
};
