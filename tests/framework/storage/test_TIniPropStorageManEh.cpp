// The layout store tells the operator, once, of a settings file the plug-in cannot read,
// whichever thread read it, in a box of its own once the event loop runs.
#include "framework/TIniPropStorageManEh.h"

#include "platform/ini/TIniFile.h"
#include "platform/ui/TMessageBoxService.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class IniStorageManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    TMessageBoxService::SetResponder([this](const TMessageBoxRequest &request) {
      Boxes.push_back(request);
      return TMsgResult::OK;
    });
  }
  void TearDown() override { TMessageBoxService::SetResponder(nullptr); }

  QString Binary(const char *name) const {
    const QString path = Dir.filePath(QString::fromUtf8(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[ElectronicWeigh]\n\x00\x01\x02\x03", 22));
    return path;
  }

  QTemporaryDir Dir;
  std::vector<TMessageBoxRequest> Boxes;
};

}  // namespace

TEST_F(IniStorageManagerTest, ADamagedFileReadByManyReadersOnAnyThreadIsToldOnceFromTheEventLoop) {
  const QString scan = Binary("ScanConfig.ini");
  {
    TIniPropStorageManEh manager;
    { const TIniFile window(scan); }  // as the window reads it while it is made
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) readers.emplace_back([&scan] { const TIniFile reader(scan); });  // the scale's thread
    for (std::thread &reader : readers) reader.join();
    EXPECT_TRUE(Boxes.empty()) << "shown inside the reader";
    QCoreApplication::processEvents();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Caption, QStringLiteral("配置文件"));
    EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Warning);
    EXPECT_TRUE(Boxes[0].Text.startsWith(QStringLiteral("详细：配置文件 %1 无法读取：它不是文本文件").arg(scan)))
        << Boxes[0].Text.toStdString();
    // Another damaged file is a box of its own.
    { const TIniFile truck(Binary("TRUCK.ini")); }
    QCoreApplication::processEvents();
    EXPECT_EQ(Boxes.size(), 2u);
  }
  // Once the store is gone (the plug-in unloaded) nothing is told any more.
  { const TIniFile after(Binary("Velmora.ini")); }
  QCoreApplication::processEvents();
  EXPECT_EQ(Boxes.size(), 2u);
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
