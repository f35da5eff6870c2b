// The accessibility tests' suite fixture (one stack and one client per process) and the
// expectations on the launcher's rows.
#include "access_support.h"

namespace access_test {

Stack* StackSuite::stack = nullptr;

void StackSuite::SetUpTestSuite() {
    stack = new Stack();
    if (stack->ok()) {
        stack->useHere();  // the programs the tests start inherit it
        startClient();
    }
}

void StackSuite::TearDownTestSuite() {
    atspi_exit();
    delete stack;
    stack = nullptr;
}

void expectRow(const Object& row, const std::string& role, const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(row.role(), role);
    EXPECT_EQ(row.name(), name);
    ASSERT_EQ(row.childCount(), 5);
    EXPECT_EQ(row.child(0).role(), "image");
    EXPECT_EQ(row.child(0).name(), name);
    EXPECT_EQ(row.child(1).role(), "label");
    EXPECT_EQ(row.child(1).name(), name);
    const char* buttons[] = {"Generate", "Start", "Delete"};
    for (int b = 0; b < 3; ++b) {
        Object button = row.child(2 + b);
        EXPECT_EQ(button.role(), "push button");
        EXPECT_EQ(button.name(), buttons[b]);
        EXPECT_EQ(button.description(), std::string(buttons[b]) + " project " + name);
        EXPECT_EQ(button.actions(), std::vector<std::string>{"click"});
        EXPECT_TRUE(button.has(ATSPI_STATE_FOCUSABLE) && button.has(ATSPI_STATE_ENABLED));
        EXPECT_EQ(button.indexInParent(), 2 + b);
    }
}

}  // namespace access_test
