// One QApplication for the whole test program, offscreen: the player draws into widgets
// and posts its work to the UI thread's event loop.

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TQtEnvironment : public testing::Environment {
public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "velmora-test";
    static char *argv[] = {name, nullptr};
    FApplication = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { FApplication.reset(); }

private:
  std::unique_ptr<QApplication> FApplication;
};

const testing::Environment *const Registered = testing::AddGlobalTestEnvironment(new TQtEnvironment);

}  // namespace
