// The Git layer's own tests call it directly on the test thread, as a worker of the program does;
// whether the windows and panes keep it off the GUI thread is checked by their own tests.
#include "support/GitOnTestThread.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class GitLayerOnTestThread : public ::testing::Environment
{
public:
    void SetUp() override { m_allowance = std::make_unique<GitOnTestThread>(); }
    void TearDown() override { m_allowance.reset(); }

private:
    std::unique_ptr<GitOnTestThread> m_allowance;
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new GitLayerOnTestThread);

} // namespace
