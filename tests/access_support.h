// What the accessibility tests include, for tests that talk to an application over AT-SPI as a
// screen reader does: the private accessibility stack (access_stack.h), child processes
// (access_process.h) and a small libatspi client (access_client.h); and the suite fixture that
// joins them, with the launcher's rows as expected.
// Does not: share anything with the user's session, leave a process running, or run Orca.
#pragma once

#include "access_client.h"
#include "access_process.h"
#include "access_stack.h"
#include "sanitizer_build.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace access_test {

using namespace std::chrono_literals;

using test_build::sanitizerBuild;
using test_build::slowdown;

// Expects `row` to be a row of the launcher's list, of role `role`, for the project `name`: five
// children, an image and a label named `name`, then the focusable, enabled buttons "Generate",
// "Start" and "Delete" at indices 2 to 4, each with the one action "click" and a description that
// names the project.
void expectRow(const Object& row, const std::string& role, const std::string& name);

// A test suite with one accessibility stack and one AT-SPI client for the whole process
// (libatspi starts once): the stack is made, used here and the client started before the
// suite's first test, and all of it ended after its last.
class StackSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static Stack* stack;
};

}  // namespace access_test
