/*
 * Checks how the preference manager loads files that need preprocessing: an include, a repeat and
 * evaluated attributes. Two files go into a scratch folder, and the loaded items are compared with
 * the expected ones. A second load then fails on purpose.
 */
#include <gtest/gtest.h>

#include "lxml/scratch_folder.h"
#include "ox/exception.h"
#include "ox/pref/manager.h"
#include "ox/preprocess.h"

namespace {

// Preference files pass through the template preprocessor with includes on and comments off.
TEST(pref_preprocess, settings_files_are_preprocessed_with_includes) {
  ox_test::scratch_folder_t folder;
  const std::string ns = " xmlns:p='" + ox::preprocess::default_namespace + "' xmlns:e='" +
                         ox::preprocess::default_evaluator_namespace + "'";
  ox_test::write_bytes(folder.file("common.xml"), "<x" + ns + "><item name='shared' value='yes'/></x>");
  // The include names its file without a folder; both files lie in the scratch folder. With i = 1
  // the repeat gives the name "n1" and the value 10, with i = 2 "n2" and 20.
  ox_test::write_bytes(folder.file("preferences.xml"),
                       "<root" + ns + "><preferences><p:include file='common.xml'/>"
                       "<p:repeat index='i' first='1' last='2'><item e:name='\"n\" + i' e:value='i * 10'/></p:repeat>"
                       "</preferences></root>");
  ox::pref::manager_t prefs;
  prefs.load(folder.file("preferences.xml"));
  EXPECT_EQ(prefs.items()["shared"], "yes");
  EXPECT_EQ(prefs.items()["n1"], "10");
  EXPECT_EQ(prefs.items()["n2"], "20");

  ox_test::write_bytes(folder.file("broken.xml"), "<root" + ns + "><preferences><p:include file='none.xml'/></preferences></root>");
  // The included file does not exist, so the load throws; the items of the earlier load must
  // survive it.
  EXPECT_THROW(prefs.load(folder.file("broken.xml")), ox::exception_t);
  EXPECT_EQ(prefs.items()["shared"], "yes");
}

}  // namespace
