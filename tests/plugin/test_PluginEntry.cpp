/*
 * Drives the plug-in library through load, exec and unload against a test host, and checks what it
 * takes from the host, which window a kind opens and what it leaves behind. The host normally
 * starts before the load, because start-up looks up the host's site list. After that, exec calls
 * are judged by the application's forms, the recorded message boxes and the messages the host
 * received. The plug-in's own objects are reached through its exported variables, then by child
 * name or property.
 */
#include "tests/plugin/TPluginTestHost.h"

#include "platform/db/TClientDataSetEx.h"
#include "platform/db/TDataSource.h"

#include <QApplication>

namespace {

QString Rights(QWidget *window) { return window->property("Rights").toString(); }

// The plug-in's own classes stay inside it: the test reads them through Qt's object model.
template <class T>
T *Part(QObject *module, const char *name) {
  // A missing module gives nullptr, so the caller's check fails instead of the test crashing.
  return module ? module->findChild<T *>(QLatin1String(name)) : nullptr;
}

// Also serves to prove absence: nullptr means that no open form has the caption.
TForm *FormCaptioned(const QList<TForm *> &forms, const QString &caption) {
  for (TForm *form : forms)
    if (form->Caption() == caption) return form;
  return nullptr;
}

}  // namespace

TEST_F(PluginTest, LoadFailsWithTheLookupsMessageWhenTheHostHasNoSiteList) {
  StartHost(false);
  EXPECT_EQ(Library.Load(), QStringLiteral("全局数据集\"AllSite\"不存在！"));
  // A failed start-up must not leave data modules behind.
  EXPECT_EQ(Library.Variable<QObject>("dm_BasicData"), nullptr);
  EXPECT_EQ(Library.Variable<QObject>("dm_GlobalData"), nullptr);
  // The error came from a library that was mapped all the same, so it still has to be unloaded.
  Library.Unload();
  EXPECT_FALSE(TPluginLibraryHandle::IsLoaded());
}

TEST_F(PluginTest, LoadFailsWithoutAMainForm) {
  // With no host started, the lookup ends in the same message as with a host that lacks the list.
  EXPECT_EQ(Library.Load(), QStringLiteral("全局数据集\"AllSite\"不存在！"));
}

TEST_F(PluginTest, StartupCopiesTheSiteListAndReadsThePrintValuesOnce) {
  StartHost();
  ASSERT_EQ(Library.Load(), QString());
  auto *allSite = Part<TClientDataSet>(Library.Variable<QObject>("dm_GlobalData"), "allSite");
  auto *dsAllSite = Part<TDataSource>(Library.Variable<QObject>("dm_GlobalData"), "ds_allSite");
  ASSERT_NE(allSite, nullptr);
  ASSERT_NE(dsAllSite, nullptr);
  EXPECT_NE(allSite, Host->Sites);
  EXPECT_EQ(allSite->RecordCount(), 2);
  EXPECT_EQ(dsAllSite->DataSet(), allSite);
  // A copy: the host's later changes are not seen.
  Host->Sites->Close();
  EXPECT_EQ(allSite->RecordCount(), 2);

  QObject *print = Library.Variable<QObject>("dm_Print");
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->property("FSite").toString(), QStringLiteral("v_site"));
  EXPECT_EQ(print->property("FEmployeeName").toString(), QStringLiteral("v_employeeName"));
  EXPECT_EQ(print->property("FEmployeeCode").toString(), QStringLiteral("v_employeeCode"));
  EXPECT_EQ(print->property("FCompanyName").toString(), QStringLiteral("v_CompanyName"));
  // Values[0] is the edit named "site", the first one the host creates. Changing it now must not
  // reach the value read at start-up.
  qobject_cast<QLineEdit *>(Host->Values[0])->setText(QStringLiteral("changed"));
  EXPECT_EQ(print->property("FSite").toString(), QStringLiteral("v_site"));

  QObject *storage = Library.Variable<QObject>("IniStorageManager");
  ASSERT_NE(storage, nullptr);
  // The folder comes from VELMORA_HOME, which the fixture sets before the library is loaded.
  EXPECT_EQ(storage->property("IniFileName").toString(), Home.path() + QStringLiteral("/WindowsIni/Velmora.ini"));
}

TEST_F(PluginTest, UnloadFreesTheDataModulesInOrderAndPutsTheApplicationBack) {
  StartHost();
  ASSERT_EQ(Library.Load(), QString());
  QStringList freed;
  // Deliberately listed in another order than the one expected below, so the result can only come
  // from the order of destruction.
  for (const char *name : {"dm_GlobalData", "IniStorageManager", "dm_BasicData", "dm_Print"}) {
    QObject *object = Library.Variable<QObject>(name);
    ASSERT_NE(object, nullptr) << name;
    // The handler writes into a local list, so the objects have to be destroyed before this test
    // returns; the Unload below does that.
    QObject::connect(object, &QObject::destroyed, [&freed, name] { freed << QLatin1String(name); });
  }
  // exec adopts another application and screen; the unload puts the plug-in's own back.
  TApplication other;
  TScreen otherScreen;
  other.SetMainForm(Host.get());
  const intptr_t values[1] = {reinterpret_cast<intptr_t>(&Server)};
  // Called directly because the fixture's Exec passes its own screen every time.
  Library.Exec(&other, &otherScreen, values, 0, "nothing111");
  EXPECT_EQ(Application, &other);
  EXPECT_EQ(Screen, &otherScreen);
  Library.Unload();
  EXPECT_EQ(freed, (QStringList{QStringLiteral("dm_Print"), QStringLiteral("dm_BasicData"),
                                QStringLiteral("dm_GlobalData"), QStringLiteral("IniStorageManager")}));
  EXPECT_EQ(Application, &App);
  EXPECT_EQ(Screen, &Scr);
  EXPECT_FALSE(TPluginLibraryHandle::IsLoaded());
}

TEST_F(PluginTest, TheRemoteServerSwitchesOnlyForANewValue) {
  StartHost();
  ASSERT_EQ(Library.Load(), QString());
  QObject *basic = Library.Variable<QObject>("dm_BasicData");
  ASSERT_NE(basic, nullptr);
  const QList<TClientDataSetEx *> comms{Part<TClientDataSetEx>(basic, "comm"), Part<TClientDataSetEx>(basic, "comm1"),
                                        Part<TClientDataSetEx>(basic, "comm2")};
  for (TClientDataSetEx *set : comms) ASSERT_NE(set, nullptr);
  // Reads the property afresh at each call, so it follows every switch.
  auto current = [basic] { return basic->property("FRemoteServer").value<QObject *>(); };
  // Loading alone sets no server; the first exec call brings one.
  EXPECT_EQ(current(), nullptr);
  EXPECT_EQ(comms[0]->RemoteServer(), nullptr);

  TTestServer first, second;
  // The kind matches none of the windows tested here: the call serves only to hand over the
  // server, which must be taken even so.
  Exec("nothing111", &first);
  for (TClientDataSetEx *set : comms) EXPECT_EQ(set->RemoteServer(), &first);
  EXPECT_EQ(current(), &first);

  // The same value again leaves a dataset pointed elsewhere alone: nothing is re-applied.
  comms[2]->SetRemoteServer(&second);
  Exec("nothing111", &first);
  EXPECT_EQ(comms[2]->RemoteServer(), &second);

  Exec("nothing111", &second);
  for (TClientDataSetEx *set : comms) EXPECT_EQ(set->RemoteServer(), &second);
  EXPECT_EQ(current(), &second);
}

struct TKindCase {
  const char *Kind;
  const char *Caption;  // nullptr: no window, the "does not exist" message
  // The last three characters of Kind: "frm_Velmora101" is the window "frm_Velmora" with the
  // rights "101". Not checked when no window is expected.
  const char *Rights;
};

// Each kind runs with its own host and a newly loaded library, so no window is left over from
// another case.
class PluginKindTest : public PluginTest, public ::testing::WithParamInterface<TKindCase> {};

TEST_P(PluginKindTest, OpensTheRegisteredWindowWithItsRights) {
  const TKindCase c = GetParam();
  StartHost();
  ASSERT_EQ(Library.Load(), QString());
  Exec(c.Kind);
  if (!c.Caption) {
    EXPECT_TRUE(Forms().isEmpty());
    // An assertion, since the lines below read the first box.
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_EQ(Boxes[0].Text, QStringLiteral("详细：此窗体不存在！"));
    EXPECT_EQ(Boxes[0].Caption, QStringLiteral("DLL调用"));
    EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Error);
    return;
  }
  EXPECT_TRUE(Boxes.isEmpty());
  ASSERT_EQ(Forms().size(), 1);
  TForm *window = Forms()[0];
  EXPECT_EQ(window->Caption(), QString::fromUtf8(c.Caption));
  EXPECT_EQ(Rights(window), QLatin1String(c.Rights));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->Owner(), &App);
  EXPECT_NE(window->SubWindow(), nullptr);
}

// Names must match exactly, including case, once the three rights characters are taken off.
// "frm_Velmora" leaves "frm_Velm" and "frm_Velmora1111" leaves "frm_Velmora1", so neither is
// found; "fr" and the empty text are too short to hold any rights.
INSTANTIATE_TEST_SUITE_P(
    Registry, PluginKindTest,
    ::testing::Values(TKindCase{"frm_Velmora", nullptr, ""}, TKindCase{"fr", nullptr, ""},
                      TKindCase{"", nullptr, ""}, TKindCase{"FRM_VELMORA111", nullptr, ""},
                      TKindCase{"frm_velmoraquery111", nullptr, ""}, TKindCase{"frm_Velmora1111", nullptr, ""},
                      TKindCase{"frm_Velmora101", "班车车重维护", "101"},
                      TKindCase{"frm_velmoraQuery111", "地磅称重查询", "000"},
                      TKindCase{"frm_velmoraEdit000", "计重收费修改", "111"},
                      TKindCase{"frm_WeigthRPT011", "地磅称重统计报表", "011"}));

TEST_F(PluginTest, OneWindowPerKindAndAFreshOneAfterClosing) {
  StartHost();
  ASSERT_EQ(Library.Load(), QString());
  Exec("frm_velmoraQuery111");
  Exec("frm_velmoraQuery111");
  Exec("frm_Velmora100");
  ASSERT_EQ(Forms().size(), 2);
  TForm *query = FormCaptioned(Forms(), QStringLiteral("地磅称重查询"));
  ASSERT_NE(query, nullptr);
  // The host gets one UM_CHILD_CREATE for each window created, so this count tells a new window
  // from a reused one.
  EXPECT_EQ(Host->Messages.count(UM_CHILD_CREATE), 2);

  // Asking again for the open window only brings it to the front; its rights stay.
  Exec("frm_Velmora111");
  EXPECT_EQ(Rights(FormCaptioned(Forms(), QStringLiteral("班车车重维护"))), QStringLiteral("100"));

  EXPECT_TRUE(query->Close());
  // Lets the closing finish before the form is looked up again.
  TApplication::ProcessMessages();
  EXPECT_EQ(FormCaptioned(Forms(), QStringLiteral("地磅称重查询")), nullptr);
  Exec("frm_velmoraQuery111");
  EXPECT_NE(FormCaptioned(Forms(), QStringLiteral("地磅称重查询")), nullptr);
  // Two before and one for the reopened window; the request for the window already open added
  // none.
  EXPECT_EQ(Host->Messages.count(UM_CHILD_CREATE), 3);
  EXPECT_EQ(Forms().size(), 2);
}

TEST_F(PluginTest, AWindowFreedWithoutClosingLeavesItsKindFree) {
  StartHost();
  ASSERT_EQ(Library.Load(), QString());
  Exec("frm_velmoraEdit000");
  ASSERT_EQ(Forms().size(), 1);
  // Deletes the form without calling Close, so the plug-in has to give up the kind on destruction
  // too. Otherwise the next exec would go to a freed window.
  FreeWindows();
  EXPECT_TRUE(Forms().isEmpty());
  Exec("frm_velmoraEdit000");
  ASSERT_EQ(Forms().size(), 1);
  EXPECT_EQ(Forms()[0]->Caption(), QStringLiteral("计重收费修改"));
}

TEST_F(PluginTest, AFailureWhileCreatingIsShownAndLeavesTheKindFree) {
  StartHost();
  ASSERT_EQ(Library.Load(), QString());
  // The host throws this from its event handler on UM_CHILD_CREATE, so the failure strikes in the
  // middle of creation.
  Host->RefuseCreate = QStringLiteral("数据库断开");
  Exec("frm_WeigthRPT111");
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_EQ(Boxes[0].Text, QStringLiteral("详细：因为数据库断开调用失败！"));
  EXPECT_EQ(Boxes[0].Caption, QStringLiteral("DLL调用"));
  EXPECT_EQ(Boxes[0].Icon, TMsgIcon::Error);
  // The half-made window must be gone, or it would block the second attempt below.
  EXPECT_TRUE(Forms().isEmpty());

  Host->RefuseCreate.clear();
  Exec("frm_WeigthRPT111");
  EXPECT_EQ(Forms().size(), 1);
}

TEST_F(PluginTest, AnExceptionOfAnotherClassGoesOnToTheHost) {
  StartHost();
  ASSERT_EQ(Library.Load(), QString());
  Host->RefuseCreate = QStringLiteral("not ours to judge");
  Host->RefuseWithOtherClass = true;
  // Only an Exception is turned into a message box. A std::logic_error passes through the
  // library's exec entry to the caller, and the unfinished window must still be removed on the
  // way.
  EXPECT_THROW(Exec("frm_WeigthRPT111"), std::logic_error);
  EXPECT_TRUE(Boxes.empty());
  EXPECT_TRUE(Forms().isEmpty());

  Host->RefuseCreate.clear();
  Exec("frm_WeigthRPT111");
  EXPECT_EQ(Forms().size(), 1);
}

int main(int argc, char **argv) {
  // One application object for the whole run, made before any test because the fixture's windows
  // cannot exist without it.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
