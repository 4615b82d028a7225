#pragma once

// Must-succeed checks of a Result: a failure shows the step's own error text.
//   ASSERT_OK(core::write_file_atomic(path, "x"));
//   auto text = core::read_file_text(path);
//   ASSERT_OK(text);

#include <gtest/gtest.h>

#include "core/result.h"

namespace zorva::testing {

template <typename T>::testing::AssertionResult succeeded(const core::Result<T>& result)
{
    if (result.ok())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed with \"" << result.error().text << "\"";
}

} // namespace zorva::testing

#define ASSERT_OK(expression) ASSERT_TRUE(::zorva::testing::succeeded(expression))
#define EXPECT_OK(expression) EXPECT_TRUE(::zorva::testing::succeeded(expression))
