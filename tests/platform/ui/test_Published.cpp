/*
 * Checks that an object's properties and invokable methods can be found by name through Qt's
 * object model, and that a method bound this way runs only when the argument suits its declared
 * parameter. A small publisher counts its calls and keeps the last pointer, so a test can tell a
 * real call from a silent skip. Binding comes before calling: a missing method or a deleted target
 * makes the call do nothing, while an unsuitable argument throws.
 */
#include "platform/ui/TPublished.h"

#include "platform/base/Exception.h"

#include <QDateTime>
#include <QObject>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class TPublisher : public QObject {
  Q_OBJECT
  Q_PROPERTY(qlonglong GlobalValueAddr READ GlobalValueAddr)
  Q_PROPERTY(QDateTime ServerDateTime READ ServerDateTime)

public:
  qlonglong GlobalValueAddr() const { return 42; }
  QDateTime ServerDateTime() const { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); }

  Q_INVOKABLE void ResetSearch(QWidget *grid) {
    ++Calls;
    Last = grid;
  }
  Q_INVOKABLE void Refresh() { ++Refreshes; }
  Q_INVOKABLE void Take(int) { ++Takes; }

  int Calls = 0;
  int Refreshes = 0;
  int Takes = 0;
  // Starts non-null and is never dereferenced, so finding nullptr here after Call(nullptr) proves
  // that the null was really passed on.
  QWidget *Last = reinterpret_cast<QWidget *>(1);
};

TEST(Published, PropertiesAndMethodsAreFoundByName) {
  TPublisher host;
  EXPECT_EQ(PublishedProperty(&host, "GlobalValueAddr").toLongLong(), 42);
  EXPECT_EQ(PublishedProperty(&host, "ServerDateTime").toDateTime(),
            QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
  // An unknown name and a null object both give an invalid QVariant.
  EXPECT_FALSE(PublishedProperty(&host, "GlobalCdsAddr").isValid());
  EXPECT_FALSE(PublishedProperty(nullptr, "GlobalValueAddr").isValid());
  EXPECT_TRUE(FindPublishedMethod(&host, "ResetSearch").isValid());
  EXPECT_FALSE(FindPublishedMethod(&host, "Search").isValid());
}

TEST(Published, ABoundMethodIsCalledWithItsArgumentAndAnUnboundOneDoesNothing) {
  TPublisher host;
  TPublishedMethod reset;
  reset.Bind(&host, "ResetSearch");  // declared with a QObject subclass pointer
  ASSERT_TRUE(reset.IsBound());
  reset.Call(nullptr);
  EXPECT_EQ(host.Calls, 1);
  EXPECT_EQ(host.Last, nullptr);

  TPublishedMethod refresh;
  refresh.Bind(&host, "Refresh");
  refresh.Call(&host);  // a method without parameters ignores the argument
  EXPECT_EQ(host.Refreshes, 1);

  TPublishedMethod missing;
  missing.Bind(&host, "NoSuchMethod");
  EXPECT_FALSE(missing.IsBound());
  missing.Call(nullptr);  // nothing happens

  {
    auto *gone = new TPublisher;
    TPublishedMethod dangling;
    dangling.Bind(gone, "Refresh");
    delete gone;
    EXPECT_FALSE(dangling.IsBound());
    dangling.Call();
  }
}

TEST(Published, AnArgumentOfAnotherClassThanDeclaredIsRefusedAndNothingIsCalled) {
  TPublisher host;
  TPublishedMethod reset;
  reset.Bind(&host, "ResetSearch");  // takes QWidget*
  QObject notAWidget;
  try {
    reset.Call(&notAWidget);
    // Reached only if Call returned, so quietly skipping the call fails the test too.
    ADD_FAILURE() << "no exception";
  } catch (const Exception &e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("ResetSearch(QWidget*)"))) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("QObject"))) << e.Message().toStdString();
  }
  EXPECT_EQ(host.Calls, 0);
  QWidget widget;
  reset.Call(&widget);  // the declared class and its subclasses pass
  EXPECT_EQ(host.Calls, 1);
  EXPECT_EQ(host.Last, &widget);

  TPublishedMethod take;
  take.Bind(&host, "Take");  // no object pointer at all
  // An int cannot take an object pointer, so even null is refused, and Takes stays 0 because the
  // check precedes the call.
  EXPECT_THROW(take.Call(nullptr), Exception);
  EXPECT_EQ(host.Takes, 0);
}

}  // namespace

#include "test_Published.moc"
